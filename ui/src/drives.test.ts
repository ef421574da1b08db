import { describe, expect, it } from 'vitest'
import { defaultDrive, driveText } from './drives'

const d = (letter: string, drive_type: number, label = '') => ({ letter, drive_type, label })

describe('drives', () => {
  it.each([
    [[], ''],
    [[d('/media/usb', 2), d('/', 3), d('/srv', 3)], '/'],
    [[d('/mnt/nas', 4), d('/media/usb', 2)], '/mnt/nas'],
  ])('selects the first fixed disk, else the first drive: %j', (list, expected) => {
    expect(defaultDrive(list)).toBe(expected)
  })

  it.each([
    [d('/', 3), '/'],
    [d('/srv', 3, 'data'), '/srv data'],
    [d('/mnt/nas', 4, 'share'), '/mnt/nas share（网络）'],
    [d('/mnt/x', 4), '/mnt/x（网络）'],
  ])('option text of %j', (drive, expected) => {
    expect(driveText(drive)).toBe(expected)
  })
})
