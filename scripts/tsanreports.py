#!/usr/bin/env python3
"""Sums up the race checker's reports of one run: the files its runtime wrote
(log_path=<folder>/report, one file a process), each holding reports between
lines of '=' signs.

    tsanreports.py FOLDER [--full] [--list]

Prints one line: how many reports there were and how many distinct ones
(reports of one kind whose stacks start in the same functions of the tree
count as one). --list adds a line for each distinct report: its count, its
kind and the first frame of the tree in each of its stacks; --full prints
the first report of each distinct one whole. Exits 1 when there was a
report."""

import argparse
import os
import re
import sys

FRAME = re.compile(r'^\s+#(\d+) (.*?) (\S+) \((\S+?)\+0x[0-9a-f]+\)')
KIND = re.compile(r'^WARNING: ThreadSanitizer: (.*?)(?: \(pid=\d+\))?$')
# Frames that say nothing of where in the tree a report stands: the
# checker's interceptors, the standard library and the lock wrappers.
NOISE = re.compile(r'^(pthread_|__tsan|__interceptor|operator new|operator delete|malloc|free|'
                   r'calloc|realloc|memcpy|memmove|memset|memcmp|strlen|std::|__gnu_cxx::|'
                   r'void std::|_M_|__invoke|invoke|__call|__shared_count|~?unique_ptr|'
                   r'morva::CriticalSectionLinux::|CriticalSectionScoped|morva::RWLockLinux::|'
                   r'vesk_base::CritScope|vesk_base::CriticalSection::|CritScope|'
                   r'platform::Mutex|nanosleep|usleep|close|write|read)')


def reports(folder):
    """Yields the text of every report in the files of |folder|."""
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        try:
            with open(path, errors='replace') as f:
                text = f.read()
        except OSError:
            continue
        current = None
        for line in text.splitlines():
            if KIND.match(line):
                if current:
                    yield current
                current = [line]
            elif current is not None:
                if line.startswith('=================='):
                    yield current
                    current = None
                else:
                    current.append(line)
        if current:
            yield current


def signature(lines):
    """The report's kind and the first frame of the tree of each stack."""
    kind = KIND.match(lines[0]).group(1)
    tops = []
    in_stack = False
    found = False
    for line in lines[1:]:
        m = FRAME.match(line)
        if not m:
            in_stack = False
            continue
        if m.group(1) == '0':
            in_stack, found = True, False
        if not in_stack or found:
            continue
        function = m.group(2)
        if NOISE.match(function) or m.group(3).startswith('/usr/'):
            continue
        found = True
        # Unity units and test bodies name lambdas and anonymous types by
        # where they stand; the function's name is enough.
        function = re.sub(r'\(anonymous namespace\)::', '', function)
        function = re.sub(r'\(.*$', '', function)
        tops.append(function)
    # Reports about allocation or thread creation stacks beyond the first
    # two accesses say nothing more of what raced.
    return kind, tuple(tops[:2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('folder')
    parser.add_argument('--full', action='store_true')
    parser.add_argument('--list', action='store_true')
    args = parser.parse_args()

    distinct = {}
    total = 0
    for lines in reports(args.folder):
        total += 1
        key = signature(lines)
        if key in distinct:
            distinct[key][0] += 1
        else:
            distinct[key] = [1, lines]
    print('race reports: %d (%d distinct)' % (total, len(distinct)))
    for (kind, tops), (count, lines) in sorted(distinct.items(), key=lambda kv: -kv[1][0]):
        if args.list or args.full:
            print('%4d %s: %s' % (count, kind, ' / '.join(tops) or '?'))
        if args.full:
            print('\n'.join(lines))
            print()
    return 1 if total else 0


if __name__ == '__main__':
    sys.exit(main())
