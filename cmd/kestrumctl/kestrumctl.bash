# bash completion for kestrumctl: commands, subcommands, options and their fixed values.
#   source cmd/kestrumctl/kestrumctl.bash
_kestrumctl() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}

  local global="--server --port --timeout --json --version --help"
  local query="--keyword --domain --platform --model --type --tag --section-tag --status --from --to --sort-by --sort-order"

  # Values of the options that take one.
  case $prev in
    --file | --output)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --socket)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --namespace)
      COMPREPLY=($(compgen -W "requirement section" -- "$cur"))
      return
      ;;
    --status)
      COMPREPLY=($(compgen -W "active inactive" -- "$cur"))
      return
      ;;
    --sort-by)
      COMPREPLY=($(compgen -W "requirement_code name created_at" -- "$cur"))
      return
      ;;
    --sort-order)
      COMPREPLY=($(compgen -W "asc desc" -- "$cur"))
      return
      ;;
    --role)
      COMPREPLY=($(compgen -W "derives verifies relates" -- "$cur"))
      return
      ;;
    --linked)
      COMPREPLY=($(compgen -W "none no_upstream unverified" -- "$cur"))
      return
      ;;
    --name | --description)
      return
      ;;
    --server | --port | --timeout | --keyword | --domain | --platform | --model | --type | --tag | \
      --section-tag | --from | --to | --page | --page-size | --request-id | --expected-version | \
      --revision | --confirm | --depth)
      return
      ;;
  esac

  # The command words typed so far, options and their values left out.
  local words=() i w
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    case $w in
      --*=*) ;;
      --json | --help | --version | --all | --preview | --apply | --up | --suspect | -h) ;;
      --*) ((i++)) ;;
      *) words+=("$w") ;;
    esac
  done

  local candidates
  case "${words[0]-}" in
    "") candidates="req trace baseline dict tags config doc server health schema update help version" ;;
    req)
      case "${words[1]-}" in
        "") candidates="list get create update status export history diff restore link links trace" ;;
        list) candidates="$query --suspect --linked --page --page-size --all" ;;
        export) candidates="$query --suspect --linked --output" ;;
        link)
          case "${words[2]-}" in
            "") candidates="add rm review" ;;
            add) candidates="--role --to" ;;
          esac
          ;;
        trace) candidates="--up --depth" ;;
        get) candidates="--revision" ;;
        history) candidates="--page --page-size" ;;
        diff) candidates="" ;;
        restore) candidates="--expected-version" ;;
        create) candidates="--file --request-id" ;;
        update) candidates="--file --expected-version" ;;
        status) candidates="--status --expected-version" ;;
      esac
      ;;
    baseline)
      case "${words[1]-}" in
        "") candidates="create list show compare export rename rm" ;;
        create)
          candidates="--name --description --keyword --domain --platform --model --type --tag"
          candidates="$candidates --section-tag --status --from --to --suspect --linked"
          ;;
        list | show) candidates="--page --page-size" ;;
        export) candidates="--output" ;;
        rename) candidates="--name --description" ;;
      esac
      ;;
    dict)
      case "${words[1]-}" in
        "") candidates="list" ;;
        list) [ -z "${words[2]-}" ] && candidates="domains platforms models types" ;;
      esac
      ;;
    tags) [ -z "${words[1]-}" ] && candidates="list" || candidates="--namespace --keyword" ;;
    config)
      case "${words[1]-}" in
        "") candidates="schema export import" ;;
        export) candidates="--output" ;;
        import) candidates="--file --preview --apply --revision" ;;
      esac
      ;;
    doc)
      case "${words[1]-}" in
        "") candidates="upload download" ;;
        upload) candidates="--file" ;;
        download) candidates="--output" ;;
      esac
      ;;
    schema) candidates="--output" ;;
    trace) [ -z "${words[1]-}" ] && candidates="summary" ;;
    update)
      case "${words[1]-}" in
        "") candidates="check status upgrade" ;;
        upgrade) candidates="--confirm --socket" ;;
        *) candidates="--socket" ;;
      esac
      ;;
  esac
  if [[ $cur == -* ]]; then
    # Update commands take no server options.
    [ "${words[0]-}" = update ] && global="--timeout --json --version --help"
    candidates="$candidates $global"
  fi
  COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
}
complete -F _kestrumctl kestrumctl
