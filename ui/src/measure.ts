// Which of the two sizes the page shows: the space taken on the disk (as du), or the
// files' lengths (as du -b). The back end sends both; switching redraws without a rescan.
import type { ScanSummary, ScanTotals, TopFile } from './api'

export type Measure = 'disk' | 'apparent'

export const MEASURE_TEXTS: Record<Measure, string> = { disk: '占用空间', apparent: '文件大小' }

export interface Sized {
  size: number
  apparentSize: number
}

export function sizeIn(item: Sized, measure: Measure): number {
  return measure === 'disk' ? item.size : item.apparentSize
}

// Copies whose `size` is the chosen measure, largest first (the given order among equals),
// so that code drawing or listing by `size` needs to know nothing of measures.
export function inMeasure<T extends Sized>(items: readonly T[], measure: Measure): T[] {
  const sized = items.map((item) => ({ ...item, size: sizeIn(item, measure) }))
  if (measure === 'apparent') sized.sort((a, b) => b.size - a.size)
  return sized
}

// The scanned folder's own total.
export function scanTotalIn(summary: ScanTotals, measure: Measure): number {
  return measure === 'disk' ? summary.scanBytes : summary.scanApparentBytes
}

// The largest files as the back end ranked them in the measure.
export function topFilesIn(summary: ScanSummary, measure: Measure): TopFile[] {
  return measure === 'disk' ? summary.topFiles : summary.topFilesApparent
}
