# shellcheck shell=bash
# Shared helpers for starting a private MariaDB server: used by
# tests/support/with-mariadb (one throw-away server per test program) and by
# scripts/run (the persistent server of the demo setup). Source, don't run.

# The server tools live in /usr/sbin on Debian, which a normal user's PATH may lack.
corvanta_db_find_tools() {
  local t
  for t in mariadbd mariadb-install-db mariadb mariadb-admin; do
    if ! command -v "$t" >/dev/null 2>&1 && [[ -x /usr/sbin/$t ]]; then
      PATH="$PATH:/usr/sbin"
    fi
    if ! command -v "$t" >/dev/null 2>&1; then
      echo "MariaDB tool '$t' not found; run scripts/install-deps" >&2
      return 1
    fi
  done
}

corvanta_db_os_user() { id -un; }

CORVANTA_DB_LAUNCHER=()

# 32 hex characters from the kernel's random source: safe inside SQL quotes.
corvanta_db_random_password() {
  od -An -N16 -tx1 /dev/urandom | tr -d ' \n'
}

# A loopback port nobody listens on. Below the kernel's ephemeral range so
# outgoing connections do not take it; a clash with a parallel run is still
# possible, so callers retry when the server cannot bind.
corvanta_db_pick_port() {
  local port tries=0
  while ((tries++ < 200)); do
    port=$((10000 + (RANDOM * 32768 + RANDOM) % 22000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free loopback port found" >&2
  return 1
}

# Options that both the data folder's creation and the server need to agree on.
# lower_case_table_names must be set before the data folder is created.
CORVANTA_DB_DATADIR_OPTS=(
  --lower-case-table-names=1
  --innodb-log-file-size="${CORVANTA_DB_LOG:-16M}"
  --innodb-buffer-pool-size="${CORVANTA_DB_POOL:-32M}"
  --character-set-server=utf8mb4
  --collation-server=utf8mb4_general_ci
)

# Options for a small, quick server on this machine alone.
CORVANTA_DB_LIGHT_OPTS=(
  --bind-address=127.0.0.1
  --skip-name-resolve
  --skip-log-bin
  --performance-schema=OFF
  --innodb-use-native-aio=0
  --key-buffer-size=1M
  --aria-pagecache-buffer-size=8M
  --max-allowed-packet=64M
)

# Extra options for throw-away test servers: durability is worthless there.
CORVANTA_DB_THROWAWAY_OPTS=(
  --innodb-flush-log-at-trx-commit=0
  --innodb-doublewrite=0
  --innodb-fast-shutdown=3
  --sync-frm=0
)

# corvanta_db_init DATADIR LOG: creates an empty data folder. The OS user gets
# a password-less root-like account over the socket only. The bootstrap's
# temporary tables go beside the data folder: in a shared /tmp, parallel
# bootstraps trip over each other's files.
corvanta_db_init() {
  local datadir=$1 log=$2 tmpdir
  tmpdir=$(dirname "$datadir")/install-tmp
  mkdir -p "$tmpdir" || return 1
  if ! mariadb-install-db --no-defaults --datadir="$datadir" --user="$(corvanta_db_os_user)" \
    --auth-root-authentication-method=socket --skip-test-db --tmpdir="$tmpdir" \
    "${CORVANTA_DB_DATADIR_OPTS[@]}" >"$log" 2>&1; then
    echo "mariadb-install-db failed:" >&2
    cat "$log" >&2
    rm -rf "$tmpdir"
    return 1
  fi
  rm -rf "$tmpdir"
}

# corvanta_db_start DATADIR SOCKET PORT PIDFILE ERRLOG TMPDIR [EXTRA OPTIONS...]
# Starts mariadbd in the background and sets CORVANTA_DB_PID. stdin/stdout
# are detached so that a caller reading our output (ctest) is not kept waiting.
# CORVANTA_DB_LAUNCHER may hold a prefix such as (setsid) that execs in place.
corvanta_db_start() {
  local datadir=$1 socket=$2 port=$3 pidfile=$4 errlog=$5 tmpdir=$6
  shift 6
  "${CORVANTA_DB_LAUNCHER[@]}" mariadbd --no-defaults --datadir="$datadir" --socket="$socket" --port="$port" \
    --user="$(corvanta_db_os_user)" --pid-file="$pidfile" --log-error="$errlog" \
    --tmpdir="$tmpdir" "${CORVANTA_DB_DATADIR_OPTS[@]}" "${CORVANTA_DB_LIGHT_OPTS[@]}" "$@" \
    </dev/null >/dev/null 2>&1 &
  CORVANTA_DB_PID=$!
}

corvanta_db_ping() {
  mariadb-admin --no-defaults --socket="$1" --user="$(corvanta_db_os_user)" \
    --connect-timeout=2 ping >/dev/null 2>&1
}

# corvanta_db_wait SOCKET PID ERRLOG SECONDS
# 0: answering; 2: the server died because its port was taken; 1: other failure.
corvanta_db_wait() {
  local socket=$1 pid=$2 errlog=$3 limit=$(($4 * 10)) i
  for ((i = 0; i < limit; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      if grep -qE 'Bind on TCP/IP port|Address already in use' "$errlog" 2>/dev/null; then
        return 2
      fi
      return 1
    fi
    if [[ -S $socket ]] && corvanta_db_ping "$socket"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Runs SQL from stdin as the OS user's socket account. SQL goes through stdin,
# never the command line, so passwords in it stay out of process listings.
corvanta_db_admin_sql() {
  mariadb --no-defaults --socket="$1" --user="$(corvanta_db_os_user)" --batch --skip-column-names
}

# True when PID is a mariadbd serving DATADIR: guards every kill against a
# recycled process id or someone else's server.
corvanta_db_is_our_server() {
  local pid=$1 datadir=$2
  [[ -n $pid && -r /proc/$pid/cmdline ]] || return 1
  tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF -- "--datadir=$datadir"
}

# corvanta_db_stop SOCKET PID DATADIR: orderly shutdown, then SIGKILL after a
# bounded wait (20 s).
corvanta_db_stop() {
  local socket=$1 pid=$2 datadir=$3 i
  corvanta_db_is_our_server "$pid" "$datadir" || return 0
  # SHUTDOWN as a statement returns at once (mariadb-admin polls the pid file
  # once a second); the loop below waits for the process itself.
  if [[ -S $socket ]]; then
    echo 'SHUTDOWN;' | mariadb --no-defaults --socket="$socket" --user="$(corvanta_db_os_user)" \
      --connect-timeout=2 >/dev/null 2>&1 || true
  fi
  for ((i = 0; i < 400; i++)); do
    corvanta_db_is_our_server "$pid" "$datadir" || break
    sleep 0.05
  done
  if corvanta_db_is_our_server "$pid" "$datadir"; then
    kill -9 "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
