import { invoke } from './ipc'
import type { ThemePreference } from './api'

export function resolveTheme(pref: ThemePreference, prefersDark: boolean): 'dark' | 'light' {
  if (pref === 'system') return prefersDark ? 'dark' : 'light'
  return pref
}

export function applyTheme(pref: ThemePreference): void {
  const prefersDark = window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? true
  const resolved = resolveTheme(pref, prefersDark)
  const root = document.documentElement
  root.setAttribute('data-theme', resolved)
  root.style.colorScheme = root.classList.contains('settings') ? resolved : 'only light'
  invoke('apply_app_theme', { preference: pref }).catch((e) => console.error('Failed to apply native theme:', e))
}
