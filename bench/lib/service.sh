# Sourced by the benchmark scripts that upload: a work folder removed at exit,
# and the stand-in service on 127.0.0.1 with one login of one account.
# Needs $server (the dev server's binary). Sets work, user, pass, rfc, url.

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

user=bench@novu.mx
pass=bench-clave
rfc=AAA010101AAA
cat >"$work/accounts.json" <<JSON
{"logins":[{"correo":"$user","password":"$pass","acceso":"Bench","idacceso":"1",
  "cuentas":[{"idcta":"1","rfc":"$rfc","nombre":"Bench"}]}]}
JSON
# The service prints its port once it listens; the pipe hands it over then.
mkfifo "$work/port"
"$server" --accounts "$work/accounts.json" --store "$work/store" --port 0 >"$work/port" 2>/dev/null &
server_pid=$!
read -r port <"$work/port" || { echo "the stand-in service did not start" >&2; exit 1; }
url=http://127.0.0.1:$port
