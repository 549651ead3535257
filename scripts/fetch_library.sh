#!/bin/sh
# Usage: fetch_library.sh FOLDER SOURCE_PACKAGE TARBALL SHA256 PATTERN...
# Downloads a source package of Debian 13 and unpacks the files of TARBALL that match a PATTERN into
# FOLDER, side by side. FOLDER appears only when it is complete. apt keeps its lists beside it, so
# nothing on the system changes.
set -eu

folder=$1 package=$2 tarball=$3 sha256=$4
shift 4
release=trixie

fail() {
    echo "error: $1" >&2
    exit 1
}

work=$(dirname "$folder")/apt
private_apt() {
    apt-get -qq -o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts="$work/none" \
        -o Dir::State::lists="$work/lists" -o Dir::Cache="$work/cache" \
        -o APT::Sandbox::User="$(id -un)" "$@"
}

command -v apt-get >/dev/null || fail "there is no apt-get to download $tarball with"
mkdir -p "$work/none" "$work/lists/partial" "$work/cache"
cd "$work"

# The mirrors that serve this machine's Debian 12 serve the later release too.
apt-get indextargets --no-release-info --format "deb-src \$(REPO_URI) $release main" \
    'Identifier: Packages' 'Release: bookworm' 'Component: main' | sort -u >sources.list
[ -s sources.list ] || fail "apt has no Debian 12 source to download $tarball from"

# A source that carries no source packages must not stop the others.
private_apt update || true
private_apt source --only-source --download-only --tar-only "$package/$release" >/dev/null
echo "$sha256  $tarball" | sha256sum --check --status || fail "$tarball is not the pinned file"

rm -rf unpacked
mkdir unpacked
tar -xf "$tarball" -C unpacked --no-same-owner --transform 's|.*/||' --wildcards "$@"
mv unpacked "$folder"
