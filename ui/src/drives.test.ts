import { describe, expect, it } from 'vitest'
import { DriveType } from './api'
import { defaultDrive, driveText, scanModeTexts } from './drives'

const d = (letter: string, drive_type: DriveType, label = '') => ({ letter, drive_type, label })
const { removable, fixed, network } = DriveType

describe('drives', () => {
  it.each([
    [[], ''],
    [[d('/media/usb', removable), d('/', fixed), d('/srv', fixed)], '/'],
    [[d('/mnt/nas', network), d('/media/usb', removable)], '/mnt/nas'],
  ])('selects the first fixed disk, else the first drive: %j', (list, expected) => {
    expect(defaultDrive(list)).toBe(expected)
  })

  it.each([
    [d('/', fixed), '/'],
    [d('/srv', fixed, 'data'), '/srv data'],
    [d('/mnt/nas', network, 'share'), '/mnt/nas share（网络）'],
    [d('/mnt/x', network), '/mnt/x（网络）'],
  ])('option text of %j', (drive, expected) => {
    expect(driveText(drive)).toBe(expected)
  })

  const MFT_HINT = 'MFT 直读模式可达 1TB SSD 数秒级（需管理员权限运行）'
  it.each([
    ['no drive known yet', true, undefined, '管理员·MFT极速', 'success', MFT_HINT],
    ['an NTFS mount, root', true, { letter: '/mnt/win', is_ntfs: true }, '管理员·MFT极速', 'success', MFT_HINT],
    ['an NTFS mount, no root', false, { letter: '/mnt/win', is_ntfs: true }, '未提权·遍历模式（慢约10倍）', 'warn', MFT_HINT],
    ['a Windows drive that is not NTFS', false, { letter: 'E:', is_ntfs: false }, '未提权·遍历模式（慢约10倍）', 'warn', MFT_HINT],
    ['ext4, root', true, { letter: '/', is_ntfs: false }, '管理员·遍历模式（非 NTFS 卷）', 'plain', '所选盘不是 NTFS 卷：逐个目录遍历扫描，MFT 直读不适用'],
    ['ext4, no root', false, { letter: '/home', is_ntfs: false }, '未提权·遍历模式（非 NTFS 卷）', 'plain', '所选盘不是 NTFS 卷：逐个目录遍历扫描，MFT 直读不适用'],
  ] as const)('mode texts for %s', (_, admin, drive, badge, tone, hint) => {
    expect(scanModeTexts(admin, drive)).toEqual({ badge, tone, hint })
  })

  it('on Linux, before a drive is chosen, promises no table reader; a chosen NTFS mount still has it', () => {
    expect(scanModeTexts(true, undefined, 'linux')).toEqual({ badge: '管理员·遍历模式', tone: 'plain', hint: '逐个目录遍历扫描；MFT 直读只用于 NTFS 卷' })
    expect(scanModeTexts(false, undefined, 'windows').hint).toBe(MFT_HINT)
    expect(scanModeTexts(true, { letter: '/mnt/win', is_ntfs: true }, 'linux').badge).toBe('管理员·MFT极速')
  })
})
