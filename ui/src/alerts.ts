// Pure parts of the alert view.
import { DriveType, type AlertRule } from './api'
import type { DriveChoice } from './drives'

// A new rule watches the first fixed disk at 90 %.
export function newAlertRule(drives: readonly DriveChoice[], nowMs: number): AlertRule {
  const fixed = drives.find((d) => d.drive_type === DriveType.fixed)
  return { id: `rule-${nowMs}`, driveLetter: fixed?.letter ?? 'C:', thresholdPercent: 90, webhookUrl: '', enabled: true }
}

// The webhook message an alert sends, as the alert view shows it.
export const ALERT_SAMPLE = JSON.stringify(
  {
    event: 'disk_usage_alert',
    drive: 'C:',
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
