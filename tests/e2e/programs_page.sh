#!/bin/sh
# SPDX-License-Identifier: MIT
# The Email page says which clients' programs are there, from a $PATH of
# the test's own and the stored custom paths, and with no client stored
# offers the first one that can work (desktop default with a mailto:
# handler, Thunderbird, Evolution, KMail, Claws Mail, Mutt, System Mail
# with a mailx of a known kind); it is stored only when the user confirms.
#
#     programs_page.sh FOLVHOST PLUGIN
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2

# program FOLDER NAME...: programs that do nothing, of the test's own.
program() {
    dir=$1
    shift
    mkdir -p "$dir"
    for name in "$@"; do
        printf '#!/bin/sh\nexit 0\n' > "$dir/$name"
        chmod 755 "$dir/$name"
    done
}

# session PATH PREFS: the Preferences with that store to begin with, run
# by the session script read from the standard input.
session() {
    cat > "$work/script"
    printf '%b' "$2" > "$work/prefs.ini"
    run env -i PATH="$1" HOME="$work" "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" \
        --script "$work/script" --preferences --transcript
}

# check_selected LABEL CLIENT: the run ended well and stored CLIENT (empty:
# no choice).
check_selected() {
    expect_status "$1" 0 &&
        check_eq "$1: SelectedClient stored" "$2" "$(sed -n 's/^SelectedClient=//p' "$work/prefs.ini")"
    passed "$1"
}

# marks ITEM=TEXT...: the script's checks of the texts beside the fields.
marks() {
    for pair in "$@"; do
        printf "    check '%s' \"%s\"\n" "${pair%%=*}" "${pair#*=}"
    done
}

# mailto_handler FOLDER TEXT: an xdg-mime that names TEXT as the desktop's
# client for mailto: links, as xdg-email asks it.
mailto_handler() {
    printf '#!/bin/sh\n[ "$*" = "query default x-scheme-handler/mailto" ] && echo "%s"\nexit 0\n' \
        "$2" > "$1/xdg-mime"
    chmod 755 "$1/xdg-mime"
}

none='fevo= fkma= fmoz= fmut= fnts= fucb= ftbr= fxdg='

# Thunderbird, KMail and Mutt without xterm: Thunderbird is offered, Mutt
# is not marked, and confirming stores the offer.
program "$work/a" thunderbird kmail mutt
session "$work/a" '' <<EOF
dialog preferences
    choose 'plst' "Postwick"
$(marks fevo= fkma=installed fmoz= fmut= fnts= fucb= ftbr=installed fxdg=)
    press ok
end ok
EOF
check_selected thunderbird-offered-and-confirmed thunderbird

# The desktop default with a mailto: handler comes first; a mailx of no
# known kind is said so; cancelled, nothing is stored.
program "$work/b" xdg-email mailx mutt xterm evolution
mailto_handler "$work/b" thunderbird.desktop
session "$work/b" '' <<EOF
dialog preferences
    choose 'plst' "Postwick"
$(marks fevo=installed fkma= fmoz= fmut=installed fnts= fucb="unknown kind" ftbr= fxdg=installed)
    press cancel
end cancel
EOF
check_selected desktop-default-offered-cancelled ''

session "$work/b" '' <<'EOF'
dialog preferences
    choose 'plst' "Postwick"
    press ok
end ok
EOF
check_selected desktop-default-offered-confirmed xdg-email

# A stored choice stays, even when a client earlier in the order is there;
# a custom path counts where $PATH holds nothing.
program "$work/opt" my-thunderbird
session "$work/b" "[UnixPostwickPrefs]\nSelectedClient=kmail\nThunderbirdPath=$work/opt/my-thunderbird\n" <<EOF
dialog preferences
    choose 'plst' "Postwick"
$(marks ftbr=installed fkma= fxdg=installed)
    press cancel
end cancel
EOF
check_selected stored-choice-kept kmail

# xdg-email with no mailto: handler would fail the first send: neither
# marked nor offered. A mailx that is bsd-mailx is offered.
program "$work/c" xdg-email bsd-mailx
ln -s bsd-mailx "$work/c/mailx"
mailto_handler "$work/c" ''
session "$work/c" '' <<EOF
dialog preferences
    choose 'plst' "Postwick"
$(marks fxdg= fucb=installed)
    press ok
end ok
EOF
check_selected desktop-default-needs-a-mailto-handler ucbmail

# Nothing there: nothing marked, nothing offered, and confirming stores
# no choice.
mkdir "$work/empty"
session "$work/empty" '' <<EOF
dialog preferences
    choose 'plst' "Postwick"
$(marks $none)
    press ok
end ok
EOF
check_selected nothing-there ''
finish
