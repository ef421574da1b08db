import type { DedupeResult, DuplicateGroup } from './api'
import { lastComponent } from './paths'

export const MIN_SIZE_OPTIONS = [1, 10, 50, 100] as const

// A "dedupe:done" payload with every member present, whatever arrived.
export function dedupeResult(payload: Partial<DedupeResult> | null | undefined): DedupeResult {
  const groups = Array.isArray(payload?.groups) ? payload.groups : []
  return {
    groups: groups.map((g) => ({ hash: String(g?.hash ?? ''), size: Number(g?.size ?? 0), files: Array.isArray(g?.files) ? g.files : [] })),
    reclaimableBytes: Number(payload?.reclaimableBytes ?? 0),
    scannedFiles: Number(payload?.scannedFiles ?? 0),
    scannedBytes: Number(payload?.scannedBytes ?? 0),
  }
}

// What a group's header shows: the first file's name, the copies, and what keeping one frees.
export function groupHeading(group: DuplicateGroup): { name: string; count: number; reclaimable: number } {
  const count = group.files.length
  return { name: lastComponent(group.files[0]?.path ?? ''), count, reclaimable: group.size * Math.max(count - 1, 0) }
}
