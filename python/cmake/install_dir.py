"""Where the elvkit package goes under an install prefix, by the interpreter's own rules.

Run at install time by the interpreter the module is built for, with the prefix installed to
(cmake --install --prefix): prints the folder relative to the prefix, then a line that says
whether that interpreter searches it ("searched" or "not searched").

  the user base (~/.local, PYTHONUSERBASE)  the user scheme: lib/python3.X/site-packages
  /usr on Debian                            the distribution's lib/python3/dist-packages
  /usr/local on Debian                      lib/python3.X/dist-packages (its local scheme)
  any other prefix                          the prefix scheme: lib/python3.X/site-packages
"""

import os
import site
import sys
import sysconfig


def main(prefix):
    prefix = os.path.abspath(prefix)
    schemes = sysconfig.get_scheme_names()
    real = os.path.realpath(prefix)
    base = {"base": prefix, "platbase": prefix, "installed_base": prefix,
            "installed_platbase": prefix, "userbase": prefix}
    if real == os.path.realpath(site.getuserbase()) and "posix_user" in schemes:
        path = sysconfig.get_path("platlib", "posix_user", vars=base)
    elif real == "/usr" and "deb_system" in schemes:
        path = sysconfig.get_path("platlib", "deb_system", vars=base)
    elif real == "/usr/local" and "posix_local" in schemes:
        # Debian's local scheme puts "local" after its base.
        up = dict(base, base="/usr", platbase="/usr", installed_base="/usr",
                  installed_platbase="/usr")
        path = sysconfig.get_path("platlib", "posix_local", vars=up)
    else:
        path = sysconfig.get_path("platlib", "posix_prefix", vars=base)
    print(os.path.relpath(path, prefix))
    searched = {os.path.realpath(p) for p in sys.path if p}
    if site.ENABLE_USER_SITE:
        searched.add(os.path.realpath(site.getusersitepackages()))
    print("searched" if os.path.realpath(path) in searched else "not searched")


if __name__ == "__main__":
    main(sys.argv[1])
