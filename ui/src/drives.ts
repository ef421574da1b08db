import { DriveType, type DriveInfo, type SystemName } from './api'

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

export interface ModeTexts {
  badge: string
  tone: 'success' | 'warn' | 'plain'
  // The empty state's line about the fast reader.
  hint: string
}

const TABLE_READER_HINT = 'MFT 直读模式可达 1TB SSD 数秒级（需管理员权限运行）'

// What the header badge and the empty state promise for the chosen drive. The table reader
// serves NTFS volumes only; on Windows (drive letters) and for NTFS drives the texts stay the
// classic ones, elsewhere they say the drive is walked whatever the privileges. Before a drive
// is chosen, only Windows promises the table reader.
export function scanModeTexts(
  isAdmin: boolean,
  drive: Pick<DriveInfo, 'letter' | 'is_ntfs'> | undefined,
  system?: SystemName,
): ModeTexts {
  if (!drive && system === 'linux') {
    return {
      badge: `${isAdmin ? '管理员' : '未提权'}·遍历模式`,
      tone: 'plain',
      hint: '逐个目录遍历扫描；MFT 直读只用于 NTFS 卷',
    }
  }
  const tableReaderApplies = !drive || drive.is_ntfs || /^[A-Za-z]:/.test(drive.letter)
  if (tableReaderApplies) {
    return isAdmin
      ? { badge: '管理员·MFT极速', tone: 'success', hint: TABLE_READER_HINT }
      : { badge: '未提权·遍历模式（慢约10倍）', tone: 'warn', hint: TABLE_READER_HINT }
  }
  return {
    badge: `${isAdmin ? '管理员' : '未提权'}·遍历模式（非 NTFS 卷）`,
    tone: 'plain',
    hint: '所选盘不是 NTFS 卷：逐个目录遍历扫描，MFT 直读不适用',
  }
}
