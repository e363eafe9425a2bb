# Where the corpus of real Rust lives (Debian's librust-*-dev sources and rust-src) and how
# to take a deterministic sample of it.
import glob
import hashlib
import os

REGISTRY = "/usr/share/cargo/registry"
QUICK_PACKAGES = ("librust-memchr-dev", "librust-itoa-dev", "librust-either-dev")


def roots():
    found = [REGISTRY] if os.path.isdir(REGISTRY) else []
    found += sorted(glob.glob("/usr/src/rustc-*/library"))
    return found


def rust_files(root_list=None):
    """Every .rs file under the roots, sorted, without following links out of them."""
    paths = []
    for root in root_list if root_list is not None else roots():
        for directory, subdirectories, files in os.walk(root):
            subdirectories.sort()
            paths.extend(os.path.join(directory, name) for name in sorted(files)
                         if name.endswith(".rs") and os.path.isfile(os.path.join(directory, name)))
    return paths


def shuffled(paths, salt):
    """The paths in an order set by a hash of their names: the same on every machine and run."""
    return sorted(paths, key=lambda p: hashlib.sha256((salt + p).encode()).hexdigest())


def stable_sample(paths, count, salt="fidelity"):
    """`count` paths chosen by a hash of their names, in sorted order."""
    if count is None or count >= len(paths):
        return list(paths)
    return sorted(shuffled(paths, salt)[:count])


def deduplicate(paths):
    """Drops files whose bytes repeat an earlier file (vendored copies, shared test data)."""
    seen, unique = set(), []
    for path in paths:
        with open(path, "rb") as handle:
            digest = hashlib.sha256(handle.read()).digest()
        if digest not in seen:
            seen.add(digest)
            unique.append(path)
    return unique


def crate_directories():
    """Crate source directories under the registry, sorted by name."""
    if not os.path.isdir(REGISTRY):
        return []
    return sorted(os.path.join(REGISTRY, name) for name in os.listdir(REGISTRY))
