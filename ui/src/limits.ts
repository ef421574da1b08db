// The ranges the settings accept, checked in the form before anything is saved.
export interface Limit {
  min: number
  max: number
  // What the field is, for the refusal text.
  what: string
}

export const INTERVAL_LIMIT: Limit = { min: 1, max: 1440, what: '检查间隔（分钟）' }
export const THRESHOLD_LIMIT: Limit = { min: 1, max: 99, what: '告警阈值（%）' }

// Whole numbers within the range only; an emptied number field gives "" through v-model.number.
export function withinLimit(value: unknown, limit: Limit): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= limit.min && value <= limit.max
}

export function rangeText(limit: Limit): string {
  return `${limit.min}–${limit.max}`
}

export function refusalText(limit: Limit): string {
  return `${limit.what}须为 ${rangeText(limit)} 的整数`
}
