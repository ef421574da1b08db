// The words that differ between the systems the program runs on. The back end names its system
// beside the settings (get_config's `platform`); until it has, the page uses words true on both.
import type { SystemName } from './api'

export interface SystemWords {
  fileManager: string
  // The drive a new alert rule watches when the list has no fixed disk, and the sample's drive.
  exampleDrive: string
  firstAlertHint: string
  scanModeNote: string
  aboutLine: string
  // Whether the Windows-only promise "不碰注册表" belongs in the clean view's note.
  hasRegistry: boolean
}

const WINDOWS: SystemWords = {
  fileManager: '资源管理器',
  exampleDrive: 'C:',
  firstAlertHint: '还没有规则——点击「添加规则」为 C 盘设置第一条告警',
  scanModeNote: 'MFT 直读需管理员权限运行；无权限时自动降级为遍历扫描（慢约 10 倍，界面会明示）。',
  aboutLine: '磁盘空间分析 + 安全清理 + 空间告警，专治 C 盘爆红和工控机磁盘撑爆。',
  hasRegistry: true,
}

const LINUX: SystemWords = {
  fileManager: '文件管理器',
  exampleDrive: '/',
  firstAlertHint: '还没有规则——点击「添加规则」为根分区 / 设置第一条告警',
  scanModeNote: 'MFT 直读只用于 NTFS 卷，需 root 读取设备；其他卷逐个目录遍历扫描（界面会明示）。',
  aboutLine: '磁盘空间分析 + 安全清理 + 空间告警，专治系统盘爆满和工控机磁盘撑爆。',
  hasRegistry: false,
}

// Before the system is known: nothing that names a drive letter or a registry.
const EITHER: SystemWords = {
  ...LINUX,
  exampleDrive: '',
  firstAlertHint: '还没有规则——点击「添加规则」设置第一条告警',
  scanModeNote: 'MFT 直读只用于 NTFS 卷，需管理员权限；其他情况逐个目录遍历扫描（界面会明示）。',
}

export function systemWords(system: SystemName | null | undefined): SystemWords {
  return system === 'windows' ? WINDOWS : system === 'linux' ? LINUX : EITHER
}
