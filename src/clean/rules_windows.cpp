// The Windows table, exactly as the program has always shipped it.
#include "clean/rules.h"

namespace tallowmere {

RuleTable windows_rule_table() {
  auto children = [](const char* path) { return CleanTarget{path, "children", ""}; };
  auto pattern = [](const char* path, const char* wildcard) { return CleanTarget{path, "pattern", wildcard}; };
  std::vector<CleanRule> rules = {
      {"win-temp", "Windows 用户临时文件", "系统", "%TEMP% 目录下的临时文件（正在使用的文件会自动跳过）",
       {children("%TEMP%")}, std::nullopt},
      {"sys-temp", "系统临时文件", "系统", "C:\\Windows\\Temp 下的临时文件", {children("%WINDIR%\\Temp")}, std::nullopt},
      {"wu-download", "Windows 更新下载缓存", "系统", "Windows Update 已下载的更新包（重新下载即可，不影响已装更新）",
       {children("%WINDIR%\\SoftwareDistribution\\Download")}, std::nullopt},
      {"do-cache", "传递优化缓存", "系统", "Windows 更新 P2P 分发缓存",
       {children("%WINDIR%\\ServiceProfiles\\NetworkService\\AppData\\Local\\Microsoft\\Windows\\DeliveryOptimization\\Cache")},
       std::nullopt},
      {"minidump", "蓝屏转储文件", "系统", "Minidump 崩溃转储（排查完成后可删）",
       {pattern("%WINDIR%\\Minidump", "*.dmp"), pattern("%WINDIR%", "MEMORY.DMP")}, std::nullopt},
      {"prefetch", "预读取文件", "系统", "C:\\Windows\\Prefetch 的 *.pf（会自动重建）", {pattern("%WINDIR%\\Prefetch", "*.pf")},
       std::nullopt},
      {"thumbs", "缩略图缓存", "系统", "Explorer 缩略图缓存数据库（会自动重建）",
       {pattern("%LOCALAPPDATA%\\Microsoft\\Windows\\Explorer", "thumbcache_*.db")}, std::nullopt},
      {"d3dscache", "DirectX 着色器缓存", "系统", "游戏/应用着色器缓存（会自动重建）", {children("%LOCALAPPDATA%\\D3DSCache")},
       std::nullopt},
      {"chrome-cache", "Chrome 浏览器缓存", "浏览器", "Chrome 页面缓存（不含历史记录/密码/书签）",
       {children("%LOCALAPPDATA%\\Google\\Chrome\\User Data\\Default\\Cache\\Cache_Data"),
        children("%LOCALAPPDATA%\\Google\\Chrome\\User Data\\Default\\Code Cache")},
       std::nullopt},
      {"edge-cache", "Edge 浏览器缓存", "浏览器", "Edge 页面缓存（不含历史记录/密码/收藏）",
       {children("%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\Default\\Cache\\Cache_Data"),
        children("%LOCALAPPDATA%\\Microsoft\\Edge\\User Data\\Default\\Code Cache")},
       std::nullopt},
      {"recycle-bin", "回收站", "系统", "清空所有盘的回收站（回收站内容本已删除，此操作不可恢复）", {}, kRecycleBinSpecial},
  };
  return {std::move(rules), {"TEMP", "LOCALAPPDATA", "APPDATA", "WINDIR", "SYSTEMROOT", "PROGRAMDATA"}};
}

}  // namespace tallowmere
