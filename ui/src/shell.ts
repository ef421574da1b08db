import { ref, type Ref } from 'vue'
import { invoke, listen, type Unlisten } from './ipc'
import { defaultDrive, type Drive } from './drives'
import { applyTheme, type ThemePreference } from './theme'
import type { AppState, ScanDone, ScanProgress, ScanSummary } from './state'

export interface Shell extends AppState {
  errorText: Ref<string>
  cancelScan: () => Promise<void>
  start: () => Promise<Unlisten[]>
}

export function createShell(): Shell {
  const config = ref<Record<string, any> | null>(null)
  const drives = ref<Drive[]>([])
  const selectedDrive = ref('')
  const scanning = ref(false)
  const scanProgress = ref<ScanProgress | null>(null)
  const scanDone = ref<ScanDone | null>(null)
  const summary = ref<ScanSummary | null>(null)
  const isAdmin = ref(false)
  const errorText = ref<string>('')

  async function refreshDrives() {
    try {
      drives.value = await invoke<Drive[]>('list_drives')
      isAdmin.value = Boolean(await invoke<boolean>('is_admin'))
      if (!selectedDrive.value) selectedDrive.value = defaultDrive(drives.value)
    } catch (e) {
      console.error('枚举驱动器失败', e)
    }
  }

  async function startScan() {
    if (!selectedDrive.value || scanning.value) return
    scanning.value = true
    scanProgress.value = null
    scanDone.value = null
    errorText.value = ''
    try {
      await invoke('scan_start', { drive: selectedDrive.value, useMft: true })
    } catch (e) {
      scanning.value = false
      errorText.value = String(e)
    }
  }

  async function cancelScan() {
    try {
      await invoke('scan_cancel')
    } catch {
      // a scan that already ended has nothing to cancel
    }
  }

  async function loadSummary() {
    try {
      summary.value = await invoke<ScanSummary>('scan_get_summary')
    } catch {
      summary.value = null
    }
  }

  async function openInExplorer(path: string) {
    try {
      await invoke('open_in_explorer', { path })
    } catch (e) {
      console.error('打开资源管理器失败', e)
    }
  }

  async function start(): Promise<Unlisten[]> {
    try {
      config.value = await invoke<Record<string, any>>('get_config')
      const theme = config.value?.general?.theme as ThemePreference | undefined
      if (theme) applyTheme(theme)
    } catch (e) {
      console.error('加载配置失败', e)
    }
    await refreshDrives()
    return Promise.all([
      listen<ScanProgress>('scan:progress', (ev) => {
        scanProgress.value = ev.payload
      }),
      listen<ScanDone>('scan:done', (ev) => {
        scanDone.value = ev.payload
        scanning.value = false
        scanProgress.value = null
        void loadSummary()
        void refreshDrives()
      }),
      listen<{ message: string }>('scan:error', (ev) => {
        scanning.value = false
        scanProgress.value = null
        const message = ev.payload?.message
        errorText.value = message === '__cancelled__' ? '扫描已取消' : String(message)
      }),
    ])
  }

  return {
    config, drives, selectedDrive, scanning, scanProgress, scanDone, summary, isAdmin,
    refreshDrives, startScan, openInExplorer, loadSummary, errorText, cancelScan, start,
  }
}
