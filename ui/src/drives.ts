export interface Drive {
  letter: string
  label: string
  drive_type: number
  total_bytes?: number
  free_bytes?: number
}

export function driveText(d: Drive): string {
  let text = d.letter
  if (d.label) text += ' ' + d.label
  if (d.drive_type === 4) text += '（网络）'
  return text
}

export function defaultDrive(drives: readonly Drive[]): string {
  const fixed = drives.find((d) => d.drive_type === 3)
  return (fixed ?? drives[0])?.letter ?? ''
}
