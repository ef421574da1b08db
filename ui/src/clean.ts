// Pure parts of the clean view.
import type { CleanItem } from './api'

export type CleanRow = { category: string } | { item: CleanItem }

// The table's rows: each category, in the order it first occurs, followed by its items in list order.
export function cleanRows(items: readonly CleanItem[]): CleanRow[] {
  const order: string[] = []
  const byCategory = new Map<string, CleanItem[]>()
  for (const item of items) {
    let group = byCategory.get(item.category)
    if (!group) {
      group = []
      byCategory.set(item.category, group)
      order.push(item.category)
    }
    group.push(item)
  }
  return order.flatMap((category) => [{ category }, ...byCategory.get(category)!.map((item) => ({ item }))])
}

// What a fresh scan ticks: everything but the trash, whose emptying cannot be undone and is
// only done when the user ticks it and then confirms.
export function initialSelection(items: readonly CleanItem[]): Set<string> {
  return new Set(items.filter((i) => i.kind !== 'recycle_bin').map((i) => i.path))
}

// The bytes the chosen items would delete for good (the trash emptied), or null when none would.
export function permanentBytes(chosen: readonly CleanItem[]): number | null {
  const bins = chosen.filter((i) => i.kind === 'recycle_bin')
  return bins.length ? bins.reduce((sum, i) => sum + i.size, 0) : null
}

export function kindText(kind: string): string {
  return kind === 'recycle_bin' ? '回收站' : kind === 'dir' ? '目录' : '文件'
}

// The error part of the result banner: "（3 项失败：first 等）", or nothing.
export function failureText(errors: readonly string[]): string {
  if (!errors.length) return ''
  return `（${errors.length} 项失败：${errors[0]}${errors.length > 1 ? ' 等' : ''}）`
}
