import { describe, expect, it } from 'vitest'
import { fmtBytes } from './format'

const KiB = 1024
const MiB = KiB * 1024
const PiB = MiB * MiB * 1024

describe('fmtBytes', () => {
  it.each([
    [null, '0 B'],
    [undefined, '0 B'],
    [0, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [99.5 * KiB, '99.5 KB'],
    [99.96 * KiB, '100.0 KB'],
    [100 * KiB, '100 KB'],
    [1023 * KiB, '1023 KB'],
    [100 * MiB, '100 MB'],
    [1.25 * MiB * KiB, '1.3 GB'],
    [2 * PiB, '2048 TB'],
  ])('%s → %s', (input, expected) => {
    expect(fmtBytes(input)).toBe(expected)
  })
})
