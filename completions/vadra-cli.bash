# bash completion for vadra-cli
_vadra_cli() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local opts="--help --port --kind --rom --monitor --simulate --boards --no-pacing --repeat --trace
    --json --list-ports --check --restart --retries --no-verify --no-fast --read --out --erase-only
    --verify-only --quiet --version"
  case "$prev" in
    --port)
      local ports
      ports="$(compgen -G '/dev/serial/by-id/*'; compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*'; compgen -G '/dev/ttyS*')"
      COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4 $ports" -- "$cur"))
      return ;;
    --kind)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur"))
      return ;;
    --rom|--monitor|--trace|--json|--out)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --boards|--repeat|--retries|--read)
      return ;;
  esac
  COMPREPLY=($(compgen -W "$opts" -- "$cur"))
}
complete -o filenames -F _vadra_cli vadra-cli
