import { inject, type Ref } from 'vue'
import { fmtBytes } from './format'
import type { AppConfig, DriveInfo, ScanDone, ScanProgress, ScanSummary } from './api'

export interface AppState {
  config: Ref<AppConfig | null>
  drives: Ref<DriveInfo[]>
  selectedDrive: Ref<string>
  scanning: Ref<boolean>
  scanProgress: Ref<ScanProgress | null>
  scanDone: Ref<ScanDone | null>
  summary: Ref<ScanSummary | null>
  isAdmin: Ref<boolean>
  refreshDrives: () => Promise<void>
  startScan: () => Promise<void>
  openInExplorer: (path: string) => Promise<void>
  loadSummary: () => Promise<void>
}

export function useAppState(): AppState {
  const state = inject<AppState>('appState')
  if (!state) throw new Error('appState is not provided')
  return state
}

export function useFmtBytes(): typeof fmtBytes {
  return inject<typeof fmtBytes>('fmtBytes', fmtBytes)
}
