// What the shell gives every view through provide/inject: the scan's shared refs and
// actions, and the byte formatter (tests mount a view with only the latter).
import { computed, inject, type ComputedRef, type Ref } from 'vue'
import { fmtBytes } from './format'
import type { ConfigReply, SystemName, DriveInfo, ScanDone, ScanProgress, ScanSummary } from './api'
import type { Measure } from './measure'

export const SHELL_KEY = 'appState'
export const FMT_BYTES_KEY = 'fmtBytes'

export interface ShellContext {
  config: Ref<ConfigReply | null>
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

// The system the back end runs on, once known; views mounted without the shell never know it.
export function useSystem(): ComputedRef<SystemName | undefined> {
  const shell = inject<ShellContext | null>(SHELL_KEY, null)
  return computed(() => shell?.config.value?.platform)
}

export function useFmtBytes(): typeof fmtBytes {
  return inject<typeof fmtBytes>(FMT_BYTES_KEY, fmtBytes)
}
