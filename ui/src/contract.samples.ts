// One real reply per command and one payload per event, written by tests/contract_test.cpp from
// the back end itself; values that differ between runs are normalised and arrays keep their
// first element. Do not edit: after a deliberate change to the contract, rewrite it with
//   TALLOWMERE_UPDATE_CONTRACT=1 <build folder>/tallowmere_tests --gtest_filter='Contract.*'
// `satisfies` holds every key against api.ts, so the page's type check fails on a rename.
import type { ContractSamples } from './api'

export const samples = {
  "commands": {
    "get_config": {
      "args": {},
      "reply": {
        "general": {
          "theme": "dark",
          "locale": "zh-CN",
          "autoStart": false
        },
        "scan": {
          "skipNetworkDrives": true,
          "fileSizeThresholdMb": 10
        },
        "alert": {
          "intervalMinutes": 10,
          "desktopNotifications": true
        },
        "enterprise": {
          "reportWebhookUrl": "http://127.0.0.1:9/hook"
        },
        "alertRules": [
          {
            "id": "rule-1",
            "driveLetter": "/scratch/drive",
            "thresholdPercent": 90,
            "webhookUrl": "http://127.0.0.1:9/hook",
            "enabled": true
          }
        ],
        "cleanRules": [
          {
            "id": "user-1",
            "folder": "/scratch/drive/backup",
            "pattern": "*.log",
            "minAgeDays": 7
          }
        ],
        "platform": "linux"
      }
    },
    "save_general": {
      "args": {
        "general": {
          "theme": "dark",
          "locale": "zh-CN",
          "autoStart": false
        }
      },
      "reply": null
    },
    "save_scan_settings": {
      "args": {
        "scan": {
          "skipNetworkDrives": true,
          "fileSizeThresholdMb": 10
        }
      },
      "reply": null
    },
    "save_alert_settings": {
      "args": {
        "alert": {
          "intervalMinutes": 10,
          "desktopNotifications": true
        },
        "alertRules": [
          {
            "id": "rule-1",
            "driveLetter": "/scratch/drive",
            "thresholdPercent": 90,
            "webhookUrl": "http://127.0.0.1:9/hook",
            "enabled": true
          }
        ]
      },
      "reply": null
    },
    "save_enterprise_settings": {
      "args": {
        "enterprise": {
          "reportWebhookUrl": "http://127.0.0.1:9/hook"
        }
      },
      "reply": null
    },
    "save_clean_rules": {
      "args": {
        "cleanRules": [
          {
            "id": "user-1",
            "folder": "/scratch/drive/backup",
            "pattern": "*.log",
            "minAgeDays": 7
          }
        ]
      },
      "reply": null
    },
    "save_locale": {
      "args": {
        "locale": "zh-CN"
      },
      "reply": null
    },
    "apply_app_theme": {
      "args": {
        "preference": "system"
      },
      "reply": null
    },
    "is_portable": {
      "args": {},
      "reply": false
    },
    "supports_autostart": {
      "args": {},
      "reply": true
    },
    "is_admin": {
      "args": {},
      "reply": false
    },
    "open_url": {
      "args": {
        "url": "https://tallowmere.app/"
      },
      "reply": null
    },
    "window_quit": {
      "args": {},
      "reply": null
    },
    "window_close": {
      "args": {},
      "reply": null
    },
    "list_drives": {
      "args": {},
      "reply": [
        {
          "letter": "/scratch/drive",
          "drive_type": 3,
          "total_bytes": 0,
          "free_bytes": 0,
          "is_ntfs": false,
          "label": "drive"
        }
      ]
    },
    "scan_start": {
      "args": {
        "drive": "/scratch/drive",
        "useMft": true
      },
      "reply": null
    },
    "scan_cancel": {
      "args": {},
      "reply": false
    },
    "scan_is_running": {
      "args": {},
      "reply": false
    },
    "scan_get_summary": {
      "args": {},
      "reply": {
        "drive": "/scratch/drive",
        "mode": "walk",
        "totalBytes": 0,
        "freeBytes": 0,
        "usedBytes": 0,
        "fileCount": 3,
        "dirCount": 2,
        "scanBytes": 5251072,
        "scanApparentBytes": 5251072,
        "unreadableCount": 0,
        "unreadable": [],
        "topFiles": [
          {
            "path": "/scratch/drive/video.mkv",
            "name": "video.mkv",
            "size": 3145728,
            "apparentSize": 3145728
          }
        ],
        "topFilesApparent": [
          {
            "path": "/scratch/drive/video.mkv",
            "name": "video.mkv",
            "size": 3145728,
            "apparentSize": 3145728
          }
        ]
      }
    },
    "scan_get_tree": {
      "args": {},
      "reply": [
        {
          "id": 0,
          "parent": 0,
          "name": "/scratch/drive",
          "path": "/scratch/drive",
          "size": 5251072,
          "apparentSize": 5251072,
          "isDir": true,
          "fileCount": 2,
          "dirCount": 1
        }
      ]
    },
    "scan_get_children": {
      "args": {
        "dirId": 1
      },
      "reply": [
        {
          "id": -5,
          "parent": 1,
          "name": "song.mp3",
          "path": "/scratch/drive/backup/song.mp3",
          "size": 1048576,
          "apparentSize": 1048576,
          "isDir": false,
          "isLink": false
        }
      ]
    },
    "open_in_explorer": {
      "args": {
        "path": "/scratch/drive/video.mkv"
      },
      "reply": null
    },
    "dedupe_start": {
      "args": {
        "minSizeMb": 1
      },
      "reply": null
    },
    "clean_list_rules": {
      "args": {},
      "reply": [
        {
          "id": "win-temp",
          "name": "用户临时文件",
          "category": "系统",
          "description": "%TMPDIR%（未设置时为 /tmp）中属于你且 24 小时未改动的临时文件（套接字、管道和其他用户的文件不动）",
          "targets": [
            {
              "path": "%TMPDIR%",
              "kind": "children",
              "pattern": ""
            }
          ],
          "special": null
        }
      ]
    },
    "clean_scan_items": {
      "args": {},
      "reply": null
    },
    "clean_execute": {
      "args": {
        "items": [
          {
            "ruleId": "thumbs",
            "ruleName": "缩略图缓存",
            "category": "系统",
            "path": "/scratch/elsewhere.png",
            "size": 1,
            "kind": "file",
            "recycleBytes": null
          }
        ]
      },
      "reply": null
    },
    "report_generate": {
      "args": {},
      "reply": {
        "app": "Tallowmere",
        "dirCount": 2,
        "drive": "/scratch/drive",
        "fileCount": 3,
        "freeBytes": 0,
        "generatedAt": "2026-01-01T00:00:00Z",
        "mode": "walk",
        "topDirs": [
          {
            "path": "/scratch/drive/backup",
            "size": 1052672
          }
        ],
        "topFiles": [
          {
            "name": "video.mkv",
            "path": "/scratch/drive/video.mkv",
            "size": 3145728
          }
        ],
        "totalBytes": 0,
        "usedBytes": 0,
        "usedPercent": 0
      }
    },
    "report_save": {
      "args": {
        "path": "/scratch/report.json"
      },
      "reply": "/scratch/report.json"
    },
    "report_send": {
      "args": {},
      "reply": null
    },
    "webhook_send_test": {
      "args": {
        "url": "http://127.0.0.1:9/hook",
        "kind": "report"
      },
      "reply": 200
    },
    "plugin:dialog|save": {
      "args": {
        "options": {
          "defaultPath": "Tallowmere-report-D.json",
          "filters": [
            {
              "name": "JSON",
              "extensions": [
                "json"
              ]
            }
          ]
        }
      },
      "reply": "/scratch/Downloads/Tallowmere-report-D.json"
    },
    "history_get": {
      "args": {
        "days": 30
      },
      "reply": [
        {
          "date": "2026-01-01",
          "drives": [
            {
              "letter": "/scratch/drive",
              "usedBytes": 0,
              "totalBytes": 0
            }
          ]
        }
      ]
    },
    "append_diagnostic_event": {
      "args": {
        "category": "console",
        "message": "boom",
        "details": {
          "line": 1
        },
        "level": "error"
      },
      "reply": null
    },
    "get_diagnostics_summary": {
      "args": {},
      "reply": {
        "count": 1,
        "events": [
          {
            "category": "console",
            "details": {
              "line": 1
            },
            "level": "error",
            "message": "boom",
            "ts": "2026-01-01T00:00:00Z"
          }
        ]
      }
    },
    "export_diagnostics": {
      "args": {},
      "reply": "/scratch/tmp/Tallowmere/diagnostics.json"
    },
    "reveal_diagnostics_file": {
      "args": {},
      "reply": null
    }
  },
  "events": {
    "scan:progress": {
      "phase": "walk",
      "files": 0,
      "dirs": 0,
      "bytes": 0,
      "current": "/scratch/drive/",
      "mode": "walk"
    },
    "scan:done": {
      "drive": "/scratch/drive",
      "mode": "walk",
      "totalBytes": 0,
      "freeBytes": 0,
      "usedBytes": 0,
      "fileCount": 3,
      "dirCount": 2,
      "scanBytes": 5251072,
      "scanApparentBytes": 5251072,
      "unreadableCount": 0,
      "unreadable": [],
      "elapsedMs": 0,
      "mftMode": false
    },
    "scan:error": {
      "message": "No such file or directory"
    },
    "dedupe:progress": {
      "done": 1,
      "total": 2
    },
    "dedupe:done": {
      "groups": [
        {
          "hash": "7e31e5962974900441e745f400f9dc5060c7a21acfd97f197b4cbece12fed3d8",
          "size": 1048576,
          "files": [
            {
              "path": "/scratch/drive/song.mp3",
              "size": 1048576,
              "diskSize": 1048576,
              "links": []
            }
          ]
        }
      ],
      "reclaimableBytes": 1048576,
      "reclaimableApparentBytes": 1048576,
      "scannedFiles": 2,
      "scannedBytes": 2097152
    },
    "clean:scan-done": {
      "items": [
        {
          "category": "系统",
          "kind": "file",
          "path": "/scratch/.cache/thumbnails/normal/cache.png",
          "recycleBytes": null,
          "ruleId": "thumbs",
          "ruleName": "缩略图缓存",
          "size": 4096
        }
      ],
      "totalBytes": 0
    },
    "clean:done": {
      "errors": [
        "/scratch/elsewhere.png: 不在清理规则范围内"
      ],
      "freedBytes": 0,
      "trashedBytes": 0
    }
  }
} satisfies ContractSamples
