"""What the Python checkers share: each check prints "ok: WHAT" or
"FAIL: WHAT (DETAIL)", and the checker ends by saying how many failed.

    sys.path.insert(0, <this folder>); from checks import Checks
"""


class Checks:
    def __init__(self):
        self.failed = []  # the description of every check that failed, in order

    @property
    def failures(self):
        return len(self.failed)

    def expect(self, what, condition, detail=""):
        """Prints the verdict on `what`; returns whether it held."""
        if condition:
            print(f"ok: {what}")
        else:
            print(f"FAIL: {what}" + (f" ({detail})" if detail else ""))
            self.failed.append(what)
        return bool(condition)

    def finish(self, what):
        """The exit status, once every check has run, after saying so."""
        if self.failed:
            print(f"{what}: {len(self.failed)} check(s) failed")
            return 1
        print(f"{what}: all checks passed")
        return 0


def kind_of(name, kinds):
    """The first of `kinds` (file name endings, such as ".tar.gz") that
    `name` ends in; None if it ends in none of them."""
    return next((kind for kind in kinds if name.endswith(kind)), None)
