import { describe, expect, it } from 'vitest'
import { inMeasure, scanTotalIn, sizeIn, topFilesIn } from './measure'
import { samples } from './contract.samples'

// A sparse file is long but takes nothing; small files take a whole block.
const items = [
  { name: 'sparse', size: 0, apparentSize: 1 << 30 },
  { name: 'folder', size: 8192, apparentSize: 4100 },
  { name: 'small', size: 4096, apparentSize: 4 },
  { name: 'also-small', size: 4096, apparentSize: 4 },
]

describe('measures', () => {
  it('on the disk keeps the back end order and sizes', () => {
    expect(inMeasure(items, 'disk').map((i) => [i.name, i.size])).toEqual([
      ['sparse', 0],
      ['folder', 8192],
      ['small', 4096],
      ['also-small', 4096],
    ])
  })

  it('as lengths ranks by length again, equal lengths in the given order, leaving the items alone', () => {
    expect(inMeasure(items, 'apparent').map((i) => [i.name, i.size])).toEqual([
      ['sparse', 1 << 30],
      ['folder', 4100],
      ['small', 4],
      ['also-small', 4],
    ])
    expect(items[0].size).toBe(0)
    expect(sizeIn(items[1], 'apparent')).toBe(4100)
  })

  it('picks the totals and the largest files of the measure', () => {
    const summary = { ...samples.commands.scan_get_summary.reply, scanBytes: 1, scanApparentBytes: 2 }
    expect(scanTotalIn(summary, 'disk')).toBe(1)
    expect(scanTotalIn(summary, 'apparent')).toBe(2)
    expect(topFilesIn(summary, 'apparent')).toBe(summary.topFilesApparent)
    expect(topFilesIn(summary, 'disk')).toBe(summary.topFiles)
  })
})
