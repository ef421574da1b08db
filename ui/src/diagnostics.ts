import { invoke } from './ipc'
import type { CommandArgs } from './api'

const LIMIT = 160

function partText(part: unknown): string {
  if (part instanceof Error) return part.message || part.name
  if (typeof part === 'string') return part
  try {
    const json = JSON.stringify(part)
    if (json !== undefined) return json
  } catch {
    // cyclic or otherwise not serialisable
  }
  return String(part)
}

export function cutMessage(text: string): string {
  const first = text.split(/\r?\n/, 1)[0]
  const chars = [...first]
  return chars.length > LIMIT ? chars.slice(0, LIMIT - 1).join('') + '…' : first
}

function joinParts(parts: readonly unknown[]): string {
  return parts.length ? parts.map(partText).join(' ') : '(no message)'
}

export function buildMessage(parts: readonly unknown[]): string {
  return cutMessage(joinParts(parts))
}

type Send = (name: 'append_diagnostic_event', args: CommandArgs<'append_diagnostic_event'>) => Promise<unknown>

let installed = false

export function installDiagnosticsHook(target: Window & typeof globalThis = window, send: Send = invoke): void {
  if (installed) return
  installed = true
  // Set while a report is on its way, so an error raised by reporting is never reported again.
  let sending = false
  const report = (category: string, message: string, details: Record<string, unknown> = {}) => {
    if (sending) return
    sending = true
    try {
      send('append_diagnostic_event', { category, message, details, level: 'error' }).catch(() => {})
    } catch {
      // the hook never fails its caller
    } finally {
      sending = false
    }
  }
  const original = target.console.error.bind(target.console)
  target.console.error = (...args: unknown[]) => {
    original(...args)
    report('console', buildMessage(args))
  }
  target.addEventListener('error', (ev: ErrorEvent) => {
    const text = ev.message || (ev.error instanceof Error ? ev.error.message : '') || 'uncaught error'
    report('runtime', cutMessage(text), { source: ev.filename ?? '', line: ev.lineno ?? 0, col: ev.colno ?? 0 })
  })
  target.addEventListener('unhandledrejection', (ev: PromiseRejectionEvent) => {
    report('runtime', cutMessage('unhandledrejection: ' + joinParts([ev.reason])))
  })
}

export function resetDiagnosticsHookForTests(): void {
  installed = false
}
