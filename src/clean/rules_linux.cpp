// The Linux table: the same 11 rules, each naming the Linux locations of the
// same nature, as their owners document them, and before the trash the caches of
// programs found on Linux desktops. Folders that need root are in
// the table too; the scan offers only what this process can move.
#include "clean/rules.h"

namespace tallowmere {
namespace {

constexpr std::uint32_t kDay = 24;

CleanTarget children(std::string path, std::uint32_t unchanged_hours = 0) {
  return {std::move(path), "children", "", unchanged_hours};
}
CleanTarget pattern(std::string path, const char* wildcard) { return {std::move(path), "pattern", wildcard, 0}; }

// The Default profile's page and code caches of a Chromium-based browser, under
// the cache folder (where the browser puts them) and the configuration folder
// (where its profile lives).
std::vector<CleanTarget> browser_caches(const char* product) {
  std::vector<CleanTarget> targets;
  for (const char* root : {"%XDG_CACHE_HOME%/", "%XDG_CONFIG_HOME%/"}) {
    const std::string profile = std::string(root) + product + "/Default/";
    targets.push_back(children(profile + "Cache/Cache_Data"));
    targets.push_back(children(profile + "Code Cache"));
  }
  return targets;
}

std::vector<CleanTarget> chrome_caches() {
  std::vector<CleanTarget> targets = browser_caches("google-chrome");
  for (CleanTarget& target : browser_caches("chromium")) targets.push_back(std::move(target));
  return targets;
}

// A rule with the name the command line also takes for it.
CleanRule named(CleanRule rule, std::string alias) {
  rule.alias = std::move(alias);
  return rule;
}

}  // namespace

RuleTable linux_rule_table() {
  std::vector<CleanRule> rules = {
      named({"win-temp", "用户临时文件", "系统",
             "%TMPDIR%（未设置时为 /tmp）中属于你且 24 小时未改动的临时文件（套接字、管道和其他用户的文件不动）",
             {children("%TMPDIR%", kDay)}, std::nullopt},
            "temp"),
      named({"sys-temp", "系统临时文件", "系统", "/var/tmp 中属于你且 7 天未改动的临时文件", {children("/var/tmp", 7 * kDay)},
             std::nullopt},
            "var-tmp"),
      named({"wu-download", "软件包下载缓存", "系统", "apt 已下载的 .deb 安装包（重新下载即可，不影响已装软件）",
             {pattern("/var/cache/apt/archives", "*.deb")}, std::nullopt},
            "apt-cache"),
      named({"do-cache", "包管理器下载缓存", "系统", "pip、npm、cargo 的下载缓存（需要时会重新下载）",
             {children("%XDG_CACHE_HOME%/pip"), children("%HOME%/.npm/_cacache"), children("%HOME%/.cargo/registry/cache")},
             std::nullopt},
            "package-caches"),
      named({"minidump", "崩溃转储文件", "系统", "apport 与 systemd-coredump 保存的崩溃转储（排查完成后可删）",
             {pattern("/var/crash", "*.crash"), pattern("/var/lib/systemd/coredump", "core.*")}, std::nullopt},
            "crash-dumps"),
      named({"prefetch", "字体缓存", "系统", "fontconfig 的字体缓存文件（会自动重建）",
             {pattern("%XDG_CACHE_HOME%/fontconfig", "*.cache-*")}, std::nullopt},
            "font-cache"),
      {"thumbs", "缩略图缓存", "系统", "文件管理器生成的缩略图（会自动重建）",
             {pattern("%XDG_CACHE_HOME%/thumbnails/normal", "*.png"), pattern("%XDG_CACHE_HOME%/thumbnails/large", "*.png"),
              pattern("%XDG_CACHE_HOME%/thumbnails/x-large", "*.png"),
              pattern("%XDG_CACHE_HOME%/thumbnails/xx-large", "*.png"),
              // Failure records sit in one folder per program that wrote them.
              children("%XDG_CACHE_HOME%/thumbnails/fail")},
             std::nullopt},
      named({"d3dscache", "着色器缓存", "系统", "Mesa 与 NVIDIA 显卡驱动的着色器缓存（会自动重建）",
             {children("%XDG_CACHE_HOME%/mesa_shader_cache"), children("%XDG_CACHE_HOME%/mesa_shader_cache_db"),
              children("%HOME%/.nv/GLCache"), children("%XDG_CACHE_HOME%/nvidia/GLCache")},
             std::nullopt},
            "shader-cache"),
      {"chrome-cache", "Chrome 浏览器缓存", "浏览器", "Chrome 与 Chromium 页面缓存（不含历史记录/密码/书签）", chrome_caches(),
       std::nullopt},
      {"edge-cache", "Edge 浏览器缓存", "浏览器", "Edge 页面缓存（不含历史记录/密码/收藏）", browser_caches("microsoft-edge"),
       std::nullopt},
      // Places of other programs, known on Linux only. A "*" is each profile folder.
      {"firefox-cache", "Firefox 浏览器缓存", "浏览器", "Firefox 各配置文件的页面缓存 cache2（不含历史记录/密码/书签）",
       {children("%XDG_CACHE_HOME%/mozilla/firefox/*/cache2")}, std::nullopt},
      {"thunderbird-cache", "Thunderbird 邮件客户端缓存", "邮件", "Thunderbird 各配置文件的网页缓存 cache2（不含邮件/账户/通讯录）",
       {children("%XDG_CACHE_HOME%/thunderbird/*/cache2")}, std::nullopt},
      // A build running now writes into it: only folders nothing changed for a day.
      {"go-build-cache", "Go 编译缓存", "开发工具", "go build 的编译缓存（会自动重建）",
       {children("%XDG_CACHE_HOME%/go-build", kDay)}, std::nullopt},
      {"yarn-cache", "Yarn 下载缓存", "开发工具", "yarn 的包下载缓存（需要时会重新下载，不影响已装依赖）",
       {children("%XDG_CACHE_HOME%/yarn"), children("%HOME%/.yarn/berry/cache")}, std::nullopt},
      {"pnpm-cache", "pnpm 下载缓存", "开发工具", "pnpm 的元数据缓存与包存储（需要时会重新下载，已装依赖是硬链接不受影响）",
       {children("%XDG_CACHE_HOME%/pnpm"), children("%XDG_DATA_HOME%/pnpm/store")}, std::nullopt},
      {"vscode-cache", "VS Code 缓存", "开发工具", "VS Code 的页面、代码与扩展安装包缓存（不含设置和已装扩展）",
       {children("%XDG_CONFIG_HOME%/Code/Cache/Cache_Data"), children("%XDG_CONFIG_HOME%/Code/Code Cache"),
        children("%XDG_CONFIG_HOME%/Code/CachedData"), children("%XDG_CONFIG_HOME%/Code/CachedExtensionVSIXs")},
       std::nullopt},
      named({"recycle-bin", "回收站", "系统", "清空你在所有盘上的回收站（回收站内容本已删除，此操作不可恢复）", {},
             kRecycleBinSpecial},
            "trash"),
  };
  return {std::move(rules), {"TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"}};
}

}  // namespace tallowmere
