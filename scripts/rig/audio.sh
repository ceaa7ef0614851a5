#!/usr/bin/env bash
# Placeholder: usage: $0 start|stop ENV_DIR (start appends exports to ENV_DIR/env).
set -euo pipefail
touch "$2/env"
