import { inject, type Ref } from 'vue'
import { fmtBytes } from './format'
import type { Drive } from './drives'
import type { TopFile } from './topfiles'

export interface ScanProgress {
  phase?: string
  files: number
  dirs?: number
  bytes?: number
  current?: string
  mode: string
}
export interface ScanDone {
  drive: string
  mode: string
  totalBytes: number
  freeBytes: number
  usedBytes: number
  fileCount: number
  dirCount: number
}
export interface ScanSummary extends ScanDone {
  topFiles: TopFile[]
}

export interface AppState {
  config: Ref<Record<string, any> | null>
  drives: Ref<Drive[]>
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
