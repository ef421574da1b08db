import { describe, expect, it } from 'vitest'
import { DriveType } from './api'
import { defaultDrive, driveText } from './drives'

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
})
