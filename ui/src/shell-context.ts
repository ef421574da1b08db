// What the shell gives every view through provide/inject: the scan's shared refs and
// actions, and the byte formatter (tests mount a view with only the latter).
import { inject, type Ref } from 'vue'
import { fmtBytes } from './format'
import type { AppConfig, DriveInfo, ScanDone, ScanProgress, ScanSummary } from './api'
import type { Measure } from './measure'

export const SHELL_KEY = 'appState'
export const FMT_BYTES_KEY = 'fmtBytes'

export interface ShellContext {
  config: Ref<AppConfig | null>
  drives: Ref<DriveInfo[]>
  selectedDrive: Ref<string>
  scanning: Ref<boolean>
  scanProgress: Ref<ScanProgress | null>
  scanDone: Ref<ScanDone | null>
  summary: Ref<ScanSummary | null>
  isAdmin: Ref<boolean>
  // The size the map, the lists and the totals show.
  measure: Ref<Measure>
  refreshDrives: () => Promise<void>
  startScan: () => Promise<void>
  openInExplorer: (path: string) => Promise<void>
  loadSummary: () => Promise<void>
}

export function useShell(): ShellContext {
  const shell = inject<ShellContext>(SHELL_KEY)
  if (!shell) throw new Error(`${SHELL_KEY} is not provided`)
  return shell
}

export function useFmtBytes(): typeof fmtBytes {
  return inject<typeof fmtBytes>(FMT_BYTES_KEY, fmtBytes)
}
