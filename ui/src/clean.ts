// Pure parts of the clean view.
import type { CleanItem, UserCleanRule } from './api'

// The items of one rule shown as one row: its count, its total and one check box.
export interface RuleGroup {
  ruleId: string
  ruleName: string
  items: CleanItem[]
  total: number
}

// `inGroup`: an item shown below its expanded rule row.
export type CleanRow = { category: string } | { item: CleanItem; inGroup?: boolean } | { group: RuleGroup; expanded: boolean }

// A rule with this many items or more gets one row for all of them.
export const GROUP_AT = 4

function groupBy<K>(items: readonly CleanItem[], key: (i: CleanItem) => K): Map<K, CleanItem[]> {
  const groups = new Map<K, CleanItem[]>()
  for (const item of items) {
    const group = groups.get(key(item))
    if (group) group.push(item)
    else groups.set(key(item), [item])
  }
  return groups
}

// The table's rows: each category, in the order it first occurs, followed by its items in list
// order; a rule with many items is one row where its first item would be, its items below it
// only when the rule is in `expanded`.
export function cleanRows(items: readonly CleanItem[], expanded: ReadonlySet<string> = new Set()): CleanRow[] {
  const rows: CleanRow[] = []
  const byRule = groupBy(items, (i) => i.ruleId)
  for (const [category, inCategory] of groupBy(items, (i) => i.category)) {
    rows.push({ category })
    const shown = new Set<string>()
    for (const item of inCategory) {
      const ofRule = byRule.get(item.ruleId)!
      if (ofRule.length < GROUP_AT) {
        rows.push({ item })
        continue
      }
      if (shown.has(item.ruleId)) continue
      shown.add(item.ruleId)
      const total = ofRule.reduce((sum, i) => sum + i.size, 0)
      const open = expanded.has(item.ruleId)
      rows.push({ group: { ruleId: item.ruleId, ruleName: item.ruleName, items: ofRule, total }, expanded: open })
      if (open) for (const i of ofRule) rows.push({ item: i, inGroup: true })
    }
  }
  return rows
}

// A group's check box: all of its items ticked, some, or none.
export function groupCheck(group: RuleGroup, selected: ReadonlySet<string>): 'true' | 'mixed' | 'false' {
  const ticked = group.items.filter((i) => selected.has(i.path)).length
  return ticked === 0 ? 'false' : ticked === group.items.length ? 'true' : 'mixed'
}

// Ticks every item of the group, or unticks them all when all were ticked.
export function toggleGroup(group: RuleGroup, selected: ReadonlySet<string>): Set<string> {
  const next = new Set(selected)
  const all = groupCheck(group, selected) === 'true'
  for (const i of group.items) {
    if (all) next.delete(i.path)
    else next.add(i.path)
  }
  return next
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

// A rule of the user's own in one line: "/data/logs · *.log · 7 天未改动".
export function userRuleText(rule: UserCleanRule): string {
  const parts = [rule.folder, rule.pattern || '每一项']
  if (rule.minAgeDays > 0) parts.push(`${rule.minAgeDays} 天未改动`)
  return parts.join(' · ')
}
