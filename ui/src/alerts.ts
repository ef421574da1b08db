// Pure parts of the alert view.
import { DriveType, type AlertRule } from './api'
import type { DriveChoice } from './drives'

// A new rule watches the first fixed disk at 90 % (else the system's usual one, `fallbackDrive`).
export function newAlertRule(drives: readonly DriveChoice[], nowMs: number, fallbackDrive: string): AlertRule {
  const fixed = drives.find((d) => d.drive_type === DriveType.fixed)
  return { id: `rule-${nowMs}`, driveLetter: fixed?.letter ?? fallbackDrive, thresholdPercent: 90, webhookUrl: '', enabled: true }
}

// The webhook message an alert sends, as the alert view shows it, for a drive named as the
// system names it ("C:" or "/").
export function alertSample(drive: string): string {
  return JSON.stringify(
    {
      event: 'disk_usage_alert',
      drive,
      usedPercent: 93,
      thresholdPercent: 90,
      totalBytes: 512110190592,
      freeBytes: 35630157824,
      time: '2026-03-18T09:30:00+08:00',
      app: 'Tallowmere',
    },
    null,
    2,
  )
}
