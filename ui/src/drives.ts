import { DriveType, type DriveInfo } from './api'

// Only what the choice of a drive looks at.
export type DriveChoice = Pick<DriveInfo, 'letter' | 'label' | 'drive_type'>

export function driveText(d: DriveChoice): string {
  let text = d.letter
  if (d.label) text += ' ' + d.label
  if (d.drive_type === DriveType.network) text += '（网络）'
  return text
}

export function defaultDrive(drives: readonly DriveChoice[]): string {
  const fixed = drives.find((d) => d.drive_type === DriveType.fixed)
  return (fixed ?? drives[0])?.letter ?? ''
}
