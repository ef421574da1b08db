import type { DedupeResult, DuplicateFile, DuplicateGroup } from './api'
import { lastComponent } from './paths'
import type { Measure } from './measure'

export const MIN_SIZE_OPTIONS = [1, 10, 50, 100] as const

// A "dedupe:done" payload with every member present, whatever arrived.
export function dedupeResult(payload: Partial<DedupeResult> | null | undefined): DedupeResult {
  const groups = Array.isArray(payload?.groups) ? payload.groups : []
  return {
    groups: groups.map((g) => ({
      hash: String(g?.hash ?? ''),
      size: Number(g?.size ?? 0),
      files: (Array.isArray(g?.files) ? g.files : []).map(duplicateFile),
    })),
    reclaimableBytes: Number(payload?.reclaimableBytes ?? 0),
    reclaimableApparentBytes: Number(payload?.reclaimableApparentBytes ?? 0),
    scannedFiles: Number(payload?.scannedFiles ?? 0),
    scannedBytes: Number(payload?.scannedBytes ?? 0),
  }
}

function duplicateFile(f: Partial<DuplicateFile> | null | undefined): DuplicateFile {
  const size = Number(f?.size ?? 0)
  return {
    path: String(f?.path ?? ''),
    size,
    diskSize: Number(f?.diskSize ?? size),
    links: Array.isArray(f?.links) ? f.links.map(String) : [],
  }
}

// The whole search's reclaimable bytes in the measure.
export function reclaimableIn(result: DedupeResult, measure: Measure): number {
  return measure === 'disk' ? result.reclaimableBytes : result.reclaimableApparentBytes
}

// What a group's header shows: the first file's name (the one kept), the copies, and what
// removing the others would free in the measure (a file's other names free nothing).
export function groupHeading(
  group: DuplicateGroup,
  measure: Measure = 'disk',
): { name: string; count: number; reclaimable: number } {
  const count = group.files.length
  let reclaimable = 0
  for (const f of group.files.slice(1)) reclaimable += measure === 'disk' ? f.diskSize : f.size
  return { name: lastComponent(group.files[0]?.path ?? ''), count, reclaimable }
}
