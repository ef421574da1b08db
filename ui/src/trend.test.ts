import { describe, expect, it } from 'vitest'
import { trendDrives, trendMax, xLabels, xOf } from './trend'
import type { DailyRecord } from './api'

const day = (i: number) => `2026-${String(1 + Math.floor(i / 28)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`
const records = (n: number): DailyRecord[] =>
  Array.from({ length: n }, (_, i) => ({ date: day(i), drives: [{ letter: '/', totalBytes: 100, usedBytes: i }] }))

describe('xLabels', () => {
  it('labels every record when there are three', () => {
    expect(xLabels(records(3))).toEqual([
      { index: 0, text: '01-01' },
      { index: 1, text: '01-02' },
      { index: 2, text: '01-03' },
    ])
  })

  it.each([
    [1, [0]],
    [8, [0, 1, 2, 3, 4, 5, 6, 7]],
    [9, [0, 2, 4, 6, 8]],
    [20, [0, 3, 6, 9, 12, 15, 18]],
    [30, [0, 4, 8, 12, 16, 20, 24, 28]],
  ])('with %d records labels indexes %j', (n, indexes) => {
    expect(xLabels(records(n)).map((l) => l.index)).toEqual(indexes)
  })

  it('drops the year only', () => {
    expect(xLabels([{ date: '2025-12-31', drives: [] }])[0].text).toBe('12-31')
  })
})

describe('trend helpers', () => {
  const mixed: DailyRecord[] = [
    { date: '2026-01-01', drives: [{ letter: '/srv', totalBytes: 500, usedBytes: 1 }] },
    { date: '2026-01-02', drives: [{ letter: '/', totalBytes: 900, usedBytes: 2 }, { letter: '/srv', totalBytes: 500, usedBytes: 3 }] },
  ]

  it('lists distinct drives sorted and the largest total', () => {
    expect(trendDrives(mixed)).toEqual(['/', '/srv'])
    expect(trendMax(mixed)).toBe(900)
    expect(trendMax([])).toBe(1)
    expect(trendMax([{ date: '2026-01-01', drives: [{ letter: '/', totalBytes: 0, usedBytes: 0 }] }])).toBe(1)
  })

  it.each([
    [0, 1, 64],
    [0, 3, 64],
    [2, 3, 464],
    [1, 5, 164],
  ])('record %d of %d sits at x=%d in a 400 px plot from 64', (i, n, x) => {
    expect(xOf(i, n, 64, 400)).toBe(x)
  })
})
