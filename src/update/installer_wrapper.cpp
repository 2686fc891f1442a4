#include "update/installer_wrapper.h"

namespace vantrel::update {

namespace {

// No exit on the first error: the installer's own status is what gets recorded.
constexpr std::string_view kWrapper = R"(#!/usr/bin/env bash
set -uo pipefail
umask 077
result_dir=$1
shift
record_result() {
  local status=$?
  trap - EXIT
  if printf '%d\n' "$status" >"$result_dir/result.tmp"; then
    mv -f "$result_dir/result.tmp" "$result_dir/result"
  fi
  exit "$status"
}
trap record_result EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
exec >>"$result_dir/installer.log" 2>&1
bash "$@"
)";

}  // namespace

std::string_view installerWrapper() {
  return kWrapper;
}

}  // namespace vantrel::update
