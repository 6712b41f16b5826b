# bash completion for vadra-cli
_vadra_cli() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local opts="--help --port --kind --rom --format --base --flash-range --monitor --simulate --boards --no-pacing --strict-monitor --serve-during-erase
    --repeat --trace --json --list-ports --check --restart --timeout --retries --no-verify --verify --repair --no-fast --full --read
    --out --erase-only --verify-only --identify --dry-run --verbose --progress --quiet --version"
  case "$prev" in
    --port|-p)
      local ports device
      ports="auto $(printf 'COM%d ' {1..20})"
      for device in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [ -e "$device" ] && ports+=" $device"
      done
      mapfile -t COMPREPLY < <(compgen -W "$ports" -- "$cur")
      # A remote port's host and TCP port follow the scheme: no blank after it.
      if [[ "rfc2217://" == "$cur"* ]]; then
        COMPREPLY+=("rfc2217://")
        [ "${#COMPREPLY[@]}" -eq 1 ] && { compopt -o nospace 2>/dev/null || true; }
      fi
      return ;;
    --kind|-k)
      mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur")
      return ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "auto srec ihex binary elf" -- "$cur")
      return ;;
    --progress)
      mapfile -t COMPREPLY < <(compgen -W "auto bar plain none" -- "$cur")
      return ;;
    --rom|-r|--monitor|--trace|--json|--out)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return ;;
    --base|--flash-range|--boards|--repeat|--retries|--read)
      return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
}
complete -o filenames -F _vadra_cli vadra-cli
