import type { DailyRecord } from './api'

export const TREND_COLOURS = ['#0a84ff', '#24adbd', '#5e5ce6', '#ff9f0a', '#ff6e6e', '#32ad82', '#b48c64']

export function trendDrives(records: readonly DailyRecord[]): string[] {
  const letters = new Set<string>()
  for (const r of records) for (const d of r.drives) letters.add(d.letter)
  return [...letters].sort()
}

export function trendMax(records: readonly DailyRecord[]): number {
  let max = 1
  for (const r of records) for (const d of r.drives) max = Math.max(max, d.totalBytes)
  return max
}

// Indexes and texts of the records labelled under the X axis (month-day).
export function xLabels(records: readonly DailyRecord[]): { index: number; text: string }[] {
  const step = Math.ceil(records.length / 8)
  const out: { index: number; text: string }[] = []
  for (let i = 0; i < records.length; i += step) out.push({ index: i, text: records[i].date.slice(5) })
  return out
}

export function xOf(index: number, count: number, left: number, width: number): number {
  return left + (width * index) / Math.max(count - 1, 1)
}
