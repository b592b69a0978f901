#!/usr/bin/env bash
# A signed apt repository of the display's packages, made with Debian's own tools
# (apt-ftparchive, gpg), for panel PCs that upgrade with apt-get or unattended-upgrades.
#
#   tools/repo/repo.sh PACKAGE.deb...
#
# The packages go into the pool of the repository $REPO_DIR (default build/repo), beside those
# of earlier runs, so that a panel PC can go back to an earlier version; every architecture of
# the pool is indexed. A package of a version already in the pool must be the same bytes (a
# reproducible build of the same source): another one is refused, since clients that have the
# first would see a checksum mismatch.
#
# Signing: with REPO_KEY (a key id or fingerprint) the key of that name in $REPO_GNUPGHOME (the
# machine builder's own keys; default ~/.gnupg) signs. Without it a key made for the test signs,
# kept as a file in $REPO_TEST_KEY (default build/repo-test-key.asc, made at the first run),
# imported into a temporary GNUPGHOME for every run: the user's own keys are never touched.
#
# Besides the repository ($REPO_DIR/dists, $REPO_DIR/pool) it writes what a client needs, as
# Debian 12 expects it: $REPO_DIR/client/opdisplay-archive-keyring.gpg (the public key, for
# /etc/apt/keyrings/) and $REPO_DIR/client/opdisplay.sources (deb822, Signed-By: that keyring;
# URIs: $REPO_URI, default file:$REPO_DIR). Other names: $REPO_ORIGIN (default opdisplay, the
# origin unattended-upgrades is told to allow), $REPO_CODENAME (default bookworm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -gt 0 ] || { echo "usage: repo.sh PACKAGE.deb... (see the top of the script)" >&2; exit 2; }
repo=$(realpath -m "${REPO_DIR:-$root/build/repo}")
origin=${REPO_ORIGIN:-opdisplay}
codename=${REPO_CODENAME:-bookworm}
uri=${REPO_URI:-file:$repo}
say() { echo "repo: $*" >&2; }
for tool in apt-ftparchive gpg dpkg-deb; do
    command -v "$tool" >/dev/null || { say "$tool is missing (./run deps installs it)"; exit 1; }
done

pool=$repo/pool/main/o/opdisplay
mkdir -p "$pool" "$repo/client"
for deb in "$@"; do
    name=$(dpkg-deb -f "$deb" Package)_$(dpkg-deb -f "$deb" Version)_$(dpkg-deb -f "$deb" Architecture).deb
    if [ -f "$pool/$name" ]; then
        cmp -s "$deb" "$pool/$name" && continue
        say "refused $deb: the pool holds another $name already (raise the version in packaging/changelog)"
        exit 1
    fi
    cp "$deb" "$pool/$name.part"
    mv "$pool/$name.part" "$pool/$name"
    say "added $name"
done

# The indices: one Packages file per architecture in the pool, then the Release file.
archs=$(for f in "$pool"/*.deb; do dpkg-deb -f "$f" Architecture; done | sort -u | tr '\n' ' ')
archs=${archs% }
dist=$repo/dists/$codename
rm -rf "$dist.new"
for arch in $archs; do
    dir=$dist.new/main/binary-$arch
    mkdir -p "$dir"
    (cd "$repo" && apt-ftparchive --arch "$arch" packages pool/main) >"$dir/Packages"
    gzip -9nk "$dir/Packages"
    xz -k "$dir/Packages"
done
(cd "$dist.new" && apt-ftparchive \
    -o APT::FTPArchive::Release::Origin="$origin" \
    -o APT::FTPArchive::Release::Label="$origin" \
    -o APT::FTPArchive::Release::Suite="$codename" \
    -o APT::FTPArchive::Release::Codename="$codename" \
    -o APT::FTPArchive::Release::Architectures="$archs" \
    -o APT::FTPArchive::Release::Components=main \
    -o APT::FTPArchive::Release::Description="opdisplay for Debian 12 panel PCs" \
    release .) >"$repo/Release.tmp"
mv "$repo/Release.tmp" "$dist.new/Release"

# The signature: InRelease (the Release file signed inline, what apt reads first) and
# Release.gpg (detached, for older clients).
gnupg=$(mktemp -d /tmp/opdisplay-repo-gnupg.XXXXXX)
cleanup() {
    GNUPGHOME=$gnupg gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$gnupg" "$dist.new"
}
trap cleanup EXIT
if [ -n "${REPO_KEY:-}" ]; then
    home=${REPO_GNUPGHOME:-$HOME/.gnupg}
    key=$REPO_KEY
    signer=(gpg --homedir "$home" --batch)
else
    test_key=${REPO_TEST_KEY:-$root/build/repo-test-key.asc}
    if [ ! -s "$test_key" ]; then
        # A key for the test only: no passphrase, made in the temporary GNUPGHOME and kept as a file.
        GNUPGHOME=$gnupg gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
            --quick-gen-key "opdisplay test archive (made by ./run repo, not for the field)" \
            ed25519 sign 2y 2>/dev/null
        mkdir -p "$(dirname "$test_key")"
        GNUPGHOME=$gnupg gpg --batch --armor --export-secret-keys >"$test_key.part"
        chmod 600 "$test_key.part"
        mv "$test_key.part" "$test_key"
        say "made a test signing key: $test_key"
    else
        GNUPGHOME=$gnupg gpg --batch --quiet --import "$test_key" 2>/dev/null
    fi
    home=$gnupg
    key=$(GNUPGHOME=$gnupg gpg --batch --quiet --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}')
    signer=(gpg --homedir "$home" --batch --pinentry-mode loopback --passphrase '')
fi
"${signer[@]}" --quiet --yes --local-user "$key" --digest-algo SHA512 --clearsign \
    -o "$dist.new/InRelease" "$dist.new/Release"
"${signer[@]}" --quiet --yes --local-user "$key" --digest-algo SHA512 --armor --detach-sign \
    -o "$dist.new/Release.gpg" "$dist.new/Release"
# The public key as a binary keyring, which apt takes in Signed-By.
gpg --homedir "$home" --batch --export "$key" >"$repo/client/opdisplay-archive-keyring.gpg.part"
[ -s "$repo/client/opdisplay-archive-keyring.gpg.part" ] || { say "no public key for $key"; exit 1; }
mv "$repo/client/opdisplay-archive-keyring.gpg.part" "$repo/client/opdisplay-archive-keyring.gpg"
# The new indices replace the old ones at once.
rm -rf "$dist.old"
[ -d "$dist" ] && mv "$dist" "$dist.old"
mv "$dist.new" "$dist"
rm -rf "$dist.old"

cat >"$repo/client/opdisplay.sources" <<EOF
# The display's packages, signed by the machine builder's key (apt refuses anything else).
# Put this file into /etc/apt/sources.list.d/ and the key into /etc/apt/keyrings/.
Types: deb
URIs: $uri
Suites: $codename
Components: main
Signed-By: /etc/apt/keyrings/opdisplay-archive-keyring.gpg
EOF
say "$repo: $(ls "$pool" | grep -c '\.deb$') packages for $archs, signed by $key"
