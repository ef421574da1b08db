// Pure parts of the alert, report and settings views.
import { invoke } from './ipc'
import { DriveType, type AlertRule } from './api'
import type { DriveChoice } from './drives'
import { separatorsToUnderscores } from './paths'

// A new rule watches the first fixed disk at 90 %.
export function newAlertRule(drives: readonly DriveChoice[], nowMs: number): AlertRule {
  const fixed = drives.find((d) => d.drive_type === DriveType.fixed)
  return { id: `rule-${nowMs}`, driveLetter: fixed?.letter ?? 'C:', thresholdPercent: 90, webhookUrl: '', enabled: true }
}

// "Tallowmere-report-D.json" for drive "D:". A drive that is a path ("/", "/home") must not
// turn the name into a path, so separators become "_".
export function reportFileName(drive: string): string {
  return `Tallowmere-report-${separatorsToUnderscores(drive.replace(':', ''))}.json`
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

// Asked once per page: whether the program runs in portable mode (null when unknown).
let portable: Promise<boolean | null> | null = null
export function isPortable(): Promise<boolean | null> {
  portable ??= invoke('is_portable').then(
    (v) => Boolean(v),
    () => null,
  )
  return portable
}
export function forgetPortable(): void {
  portable = null
}
