# Shrinks a generated program on which rustc and we disagree to a small one that still shows
# the same disagreement: each round tries every one-step simplification of the tree (drop an
# element of a list, put a leaf or a descendant of the same category in place of a node),
# has both sides judge them all at once, and keeps the shortest that still disagrees alike.
import programs


def _paths(tree, path=()):
    """(path, node) of every Node and Seq below the root, outermost first."""
    children = tree.parts if isinstance(tree, programs.Node) else tree.items
    for index, child in enumerate(children):
        if isinstance(child, str):
            continue
        yield path + (index,), child
        yield from _paths(child, path + (index,))


def _replace(tree, path, new):
    """A copy of the tree with the child at `path` replaced (or removed when `new` is None)."""
    if not path:
        return new
    if isinstance(tree, programs.Node):
        parts = list(tree.parts)
        parts[path[0]] = _replace(parts[path[0]], path[1:], new)
        return programs.Node(tree.category, parts)
    items = list(tree.items)
    if len(path) == 1 and new is None:
        del items[path[0]]
    else:
        items[path[0]] = _replace(items[path[0]], path[1:], new)
    return programs.Seq(tree.category, items, tree.separator, tree.trailing)


def _descendants_of_category(node, category):
    """The nearest descendants of `node` of the same category."""
    found = []
    children = node.parts if isinstance(node, programs.Node) else node.items
    for child in children:
        if isinstance(child, str):
            continue
        if child.category == category:
            found.append(child)
        else:
            found.extend(_descendants_of_category(child, category))
    return found


def candidates(tree):
    """Every tree one simplification away, each once, shortest rendering first; each renders
    shorter than the tree, or as long and earlier in order, so that shrinking ends."""
    current = programs.render(tree)
    seen, found = {current}, []

    def add(candidate):
        text = programs.render(candidate)
        if text not in seen and (len(text), text) < (len(current), current):
            seen.add(text)
            found.append((len(text), text, candidate))

    for path, node in _paths(tree):
        parent = _parent(tree, path)
        if isinstance(parent, programs.Seq):
            add(_replace(tree, path, None))
        for leaf in programs.LEAVES.get(node.category, []):
            add(_replace(tree, path, programs.Node(node.category, [leaf])))
        for inner in _descendants_of_category(node, node.category):
            add(_replace(tree, path, inner))
    found.sort(key=lambda item: item[:2])
    return [(text, candidate) for _, text, candidate in found]


def _parent(tree, path):
    for index in path[:-1]:
        tree = tree.parts[index] if isinstance(tree, programs.Node) else tree.items[index]
    return tree


def shrink(tree, same_disagreement, judge, max_rounds=40, max_candidates=600):
    """The smallest tree found that `same_disagreement(verdicts)` still holds for; `judge`
    takes trees and gives their verdicts, in order."""
    for _ in range(max_rounds):
        options = candidates(tree)[:max_candidates]
        if not options:
            break
        verdicts = judge([candidate for _, candidate in options])
        kept = [candidate for (_, candidate), verdict in zip(options, verdicts)
                if same_disagreement(verdict)]
        if not kept:
            break
        tree = kept[0]  # the options come shortest first
    return tree
