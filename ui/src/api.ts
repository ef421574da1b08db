// The page's whole contract with the back end: every command with its arguments and reply,
// every event with its payload. Views and modules take wire types from here only;
// contract.samples.ts holds real replies and payloads written by the back end's contract
// test, and type-checks against these declarations, so a key renamed on either side fails.

// ---- configuration (get_config and the settings commands) -------------------

export type ThemePreference = 'dark' | 'light' | 'system'

export interface GeneralSettings {
  theme: ThemePreference
  locale: string | null
  autoStart: boolean
}

export interface ScanSettings {
  skipNetworkDrives: boolean
  fileSizeThresholdMb: number
}

export interface AlertSettings {
  intervalMinutes: number
  // Fired alerts also shown as desktop notifications by the window program.
  desktopNotifications: boolean
}

export interface EnterpriseSettings {
  reportWebhookUrl: string
}

export interface AlertRule {
  id: string
  driveLetter: string
  thresholdPercent: number
  webhookUrl: string
  enabled: boolean
}

// A cleaning rule of the user's own: the entries of `folder` (only files matching `pattern`
// when set) unchanged for `minAgeDays` days. The back end refuses system folders, the home
// folder itself and other users' folders.
export interface UserCleanRule {
  id: string
  folder: string
  pattern: string
  minAgeDays: number
}

export interface AppConfig {
  general: GeneralSettings
  scan: ScanSettings
  alert: AlertSettings
  enterprise: EnterpriseSettings
  alertRules: AlertRule[]
  cleanRules: UserCleanRule[]
}

// Which system the back end runs on.
export type SystemName = 'linux' | 'windows'

// get_config's reply: the settings, and beside them (never stored) the system.
export interface ConfigReply extends AppConfig {
  platform: SystemName
}

// ---- drives ------------------------------------------------------------------

// The system's drive type codes.
export const DriveType = {
  removable: 2,
  fixed: 3,
  network: 4,
  optical: 5,
  ram: 6,
} as const
export type DriveType = (typeof DriveType)[keyof typeof DriveType]

// Keys in snake case, unlike the scan records.
export interface DriveInfo {
  letter: string
  drive_type: DriveType
  total_bytes: number
  free_bytes: number
  is_ntfs: boolean
  label: string
}

// ---- scan ----------------------------------------------------------------------

// The reader that produced a scan's entries.
export type ScanMode = 'mft' | 'walk'

export interface ScanProgress {
  phase: ScanMode
  files: number
  dirs: number
  bytes: number
  current: string | null
  mode: ScanMode
}

// totalBytes, freeBytes and usedBytes are the volume's (usedBytes as df says on Linux);
// scanBytes (on the disk) and scanApparentBytes (lengths) are the scanned folder's own.
export interface ScanTotals {
  drive: string
  mode: ScanMode
  totalBytes: number
  freeBytes: number
  usedBytes: number
  fileCount: number
  dirCount: number
  scanBytes: number
  scanApparentBytes: number
  // Places that could not be read: all counted, up to 100 named.
  unreadableCount: number
  unreadable: string[]
}

export interface ScanDone extends ScanTotals {
  elapsedMs: number
  mftMode: boolean
}

// "__cancelled__" when the user cancelled, else the text the user sees.
export interface ScanError {
  message: string
}
export const CANCELLED_MESSAGE = '__cancelled__'

// size: bytes on the disk; apparentSize: length.
export interface TopFile {
  name: string
  path: string
  size: number
  apparentSize: number
}

export interface ScanSummary extends ScanTotals {
  topFiles: TopFile[] // largest on the disk first
  topFilesApparent: TopFile[] // longest first
}

// Files carry negative ids; only folders have ids to drill into. size: bytes on the disk;
// apparentSize: length; a later name of a file with several (isLink) counts 0 in both.
export interface ScanChild {
  id: number
  parent: number
  name: string
  path: string
  size: number
  apparentSize: number
  isDir: boolean
  isLink?: boolean
}

export interface ScanTreeNode extends ScanChild {
  fileCount: number
  dirCount: number
}

// ---- duplicates ----------------------------------------------------------------

// size: length; diskSize: bytes on the disk; links: the file's other names (the same file).
export interface DuplicateFile {
  path: string
  size: number
  diskSize: number
  links: string[]
}

export interface DuplicateGroup {
  hash: string
  size: number
  files: DuplicateFile[]
}

export interface DedupeResult {
  groups: DuplicateGroup[]
  reclaimableBytes: number // on the disk, of the files after each group's first
  reclaimableApparentBytes: number
  scannedFiles: number
  scannedBytes: number
}

export interface DedupeProgress {
  done: number
  total: number
}

// ---- cleaning ------------------------------------------------------------------

export interface CleanTarget {
  path: string
  kind: 'children' | 'pattern'
  pattern: string
}

export interface CleanRule {
  id: string
  name: string
  category: string
  description: string
  targets: CleanTarget[]
  special: 'recycle_bin' | null
}

export type CleanItemKind = 'file' | 'dir' | 'recycle_bin'

export interface CleanItem {
  ruleId: string
  ruleName: string
  category: string
  path: string
  size: number
  kind: CleanItemKind
  recycleBytes: number | null
}

export interface CleanScanDone {
  items: CleanItem[]
  totalBytes: number
}

export interface CleanDone {
  errors: string[]
  // Space given back: the emptied trash (on Windows also what the bin deleted outright after asking).
  freedBytes: number
  // Moved into the trash: restorable, still on the disk.
  trashedBytes: number
}

// ---- reports, history, diagnostics ------------------------------------------------

export interface TopDir {
  path: string
  size: number
}

// A largest file in the report: its disk usage as its size.
export interface ReportFile {
  name: string
  path: string
  size: number
}

export interface UsageReport {
  app: string
  dirCount: number
  drive: string
  fileCount: number
  freeBytes: number
  generatedAt: string
  mode: ScanMode
  topDirs: TopDir[]
  topFiles: ReportFile[]
  totalBytes: number
  usedBytes: number
  usedPercent: number
}

// Whose messages a webhook address takes; its test message goes with the same time limits.
export type WebhookKind = 'alert' | 'report'

export interface SaveDialogOptions {
  defaultPath?: string
  filters?: { name: string; extensions: string[] }[]
}

export interface DriveSnapshot {
  letter: string
  usedBytes: number
  totalBytes: number
}

export interface DailyRecord {
  date: string
  drives: DriveSnapshot[]
}

export interface DiagnosticEvent {
  category: string
  details: unknown
  level: string
  message: string
  ts: string
}

export interface DiagnosticsSummary {
  count: number
  events: DiagnosticEvent[]
}

// ---- the maps ----------------------------------------------------------------------

type NoArgs = Record<string, never>

export interface Commands {
  get_config: { args: NoArgs; reply: ConfigReply }
  save_general: { args: { general: GeneralSettings }; reply: null }
  save_scan_settings: { args: { scan: ScanSettings }; reply: null }
  save_alert_settings: { args: { alert: AlertSettings; alertRules: AlertRule[] }; reply: null }
  save_enterprise_settings: { args: { enterprise: EnterpriseSettings }; reply: null }
  save_clean_rules: { args: { cleanRules: UserCleanRule[] }; reply: null }
  save_locale: { args: { locale?: string | null }; reply: null }
  apply_app_theme: { args: { preference: ThemePreference }; reply: null }
  is_portable: { args: NoArgs; reply: boolean }
  supports_autostart: { args: NoArgs; reply: boolean }
  is_admin: { args: NoArgs; reply: boolean }
  open_url: { args: { url: string }; reply: null }
  // The window's keys: quit as the tray does, close into the tray. Refused without a window.
  window_quit: { args: NoArgs; reply: null }
  window_close: { args: NoArgs; reply: null }
  list_drives: { args: NoArgs; reply: DriveInfo[] }
  scan_start: { args: { drive: string; useMft: boolean }; reply: null }
  // Whether a running scan was told to stop.
  scan_cancel: { args: NoArgs; reply: boolean }
  scan_is_running: { args: NoArgs; reply: boolean }
  scan_get_summary: { args: NoArgs; reply: ScanSummary }
  scan_get_tree: { args: NoArgs; reply: ScanTreeNode[] }
  scan_get_children: { args: { dirId: number }; reply: ScanChild[] }
  open_in_explorer: { args: { path: string }; reply: null }
  dedupe_start: { args: { minSizeMb?: number | null }; reply: null }
  clean_list_rules: { args: NoArgs; reply: CleanRule[] }
  clean_scan_items: { args: NoArgs; reply: null }
  clean_execute: { args: { items: CleanItem[] }; reply: null }
  report_generate: { args: NoArgs; reply: UsageReport }
  // The path written.
  report_save: { args: { path: string }; reply: string }
  report_send: { args: NoArgs; reply: null }
  // A test message to the address: the receiver's HTTP status (0 when it cannot be told).
  webhook_send_test: { args: { url: string; kind: WebhookKind }; reply: number }
  // A free path to save to; null when a native dialog is cancelled.
  'plugin:dialog|save': { args: { options?: SaveDialogOptions }; reply: string | null }
  history_get: { args: { days?: number | null }; reply: DailyRecord[] }
  append_diagnostic_event: {
    args: { category: string; message: string; details?: unknown; level?: string }
    reply: null
  }
  get_diagnostics_summary: { args: NoArgs; reply: DiagnosticsSummary }
  // The path of the written file.
  export_diagnostics: { args: NoArgs; reply: string }
  reveal_diagnostics_file: { args: NoArgs; reply: null }
}

export interface Events {
  'scan:progress': ScanProgress
  'scan:done': ScanDone
  'scan:error': ScanError
  'dedupe:progress': DedupeProgress
  // Also how a failed search ends: nothing found, the error in the back end's log.
  'dedupe:done': DedupeResult
  'clean:scan-done': CleanScanDone
  'clean:done': CleanDone
}

export type CommandName = keyof Commands
export type CommandArgs<K extends CommandName> = Commands[K]['args']
export type CommandReply<K extends CommandName> = Commands[K]['reply']
export type EventName = keyof Events
export type EventPayload<E extends EventName> = Events[E]

// One real reply per command and one payload per event (contract.samples.ts).
export interface ContractSamples {
  commands: { [K in CommandName]: { args: CommandArgs<K>; reply: CommandReply<K> } }
  events: { [E in EventName]: EventPayload<E> }
}
