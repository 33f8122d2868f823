#!/usr/bin/python3
"""A stand-in for the desktop's portal, for the tests of global shortcuts under Wayland.

Owns org.freedesktop.portal.Desktop on the session bus it is given (DBUS_SESSION_BUS_ADDRESS)
and serves org.freedesktop.portal.GlobalShortcuts as a portal does: each call returns the path
of a Request object, whose Response signal carries the answer. Every binding asked for is
kept; a control interface of its own (CONTROLE on CHEMIN_CONTROLE) lets a test read them, press
a bound shortcut (Activated, then Deactivated) and give one other keys (ShortcutsChanged).

Prints "pret" once it owns the name. Options:
  --refuser         the user declines every binding (response 1)
  --omettre ID      binds every shortcut but ID
  --repondre-avant  each Response goes out before the call's reply (the caller listens on the
                    request's path from the start, so it must take the answer in either order)
  --sans-raccourcis a portal without global shortcuts: their calls are unknown methods
  --plasma-5        as Plasma 5.27's: binds only the shortcuts given to CreateSession, files them
                    under the session's token with the keys the user chose for that token before,
                    and answers BindShortcuts with them whatever it is given
  --schema-couleur N  the desktop's colour scheme its Settings give (0 none, 1 dark, 2 light)
"""

import argparse
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOM = "org.freedesktop.portal.Desktop"
CHEMIN = "/org/freedesktop/portal/desktop"
RACCOURCIS = "org.freedesktop.portal.GlobalShortcuts"
REQUETE = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
REGLAGES = "org.freedesktop.portal.Settings"
CONTROLE = "org.example.PortailFactice"
CHEMIN_CONTROLE = "/portail_factice"


def element(appelant):
    """The caller's unique name as a path element, as portals write it: ":1.42" -> "1_42"."""
    return appelant[1:].replace(".", "_")


def description_des_touches(declencheur):
    """What this desktop tells the user of a trigger: visibly its own words."""
    return declencheur + " (factice)"


class Requete(dbus.service.Object):
    """The Request object of one call: answers once, then goes away."""

    def __init__(self, connexion, chemin, avant):
        super().__init__(connexion, chemin)
        self.avant = avant

    @dbus.service.signal(REQUETE, signature="ua{sv}")
    def Response(self, code, resultats):
        pass

    @dbus.service.method(REQUETE)
    def Close(self):
        self.remove_from_connection()

    def repondre(self, code, resultats):
        def envoyer():
            self.Response(dbus.UInt32(code), dbus.Dictionary(resultats, signature="sv"))
            self.remove_from_connection()
            return False

        if self.avant:
            envoyer()
        else:
            # Once the call's reply has gone out, as a real portal answers after asking the user.
            GLib.idle_add(envoyer)


class Session(dbus.service.Object):
    def __init__(self, connexion, chemin, sessions):
        super().__init__(connexion, chemin)
        self.chemin = chemin
        self.sessions = sessions

    @dbus.service.method(SESSION)
    def Close(self):
        self.sessions.pop(self.chemin, None)
        self.remove_from_connection()


class Portail(dbus.service.Object):
    def __init__(self, connexion, options):
        super().__init__(connexion, CHEMIN)
        self.options = options
        # Each BindShortcuts call: [[id, description, preferred_trigger], ...].
        self.demandes = []
        # Open sessions: path -> {id: trigger_description} of the shortcuts bound there.
        self.sessions = {}
        self.derniere = None
        # With --plasma-5: session token -> {id: trigger_description}, kept across sessions.
        self.composants = {}

    def requete(self, appelant, options):
        chemin = f"{CHEMIN}/request/{element(appelant)}/{options['handle_token']}"
        return chemin, Requete(self.connection, chemin, self.options.repondre_avant)

    @staticmethod
    def liste(lies):
        return dbus.Array(
            [
                dbus.Struct(
                    (ident, dbus.Dictionary({"trigger_description": touches}, signature="sv"))
                )
                for ident, touches in lies.items()
            ],
            signature="(sa{sv})",
        )

    @dbus.service.method(
        RACCOURCIS, in_signature="a{sv}", out_signature="o", sender_keyword="appelant"
    )
    def CreateSession(self, options, appelant):
        chemin, requete = self.requete(appelant, options)
        jeton = str(options["session_handle_token"])
        session = f"{CHEMIN}/session/{element(appelant)}/{jeton}"
        Session(self.connection, session, self.sessions)
        self.sessions[session] = {}
        if self.options.plasma_5:
            composant = self.composants.setdefault(jeton, {})
            for ident, p in options.get("shortcuts", []):
                composant.setdefault(
                    str(ident), description_des_touches(str(p.get("preferred_trigger", "")))
                )
            self.sessions[session] = composant
            self.derniere = session
        # A text where a path was meant: real portals do the same.
        requete.repondre(0, {"session_handle": dbus.String(session)})
        return dbus.ObjectPath(chemin)

    @dbus.service.method(
        RACCOURCIS,
        in_signature="oa(sa{sv})sa{sv}",
        out_signature="o",
        sender_keyword="appelant",
    )
    def BindShortcuts(self, session, raccourcis, fenetre, options, appelant):
        chemin, requete = self.requete(appelant, options)
        self.demandes.append(
            [
                [str(ident), str(p.get("description", "")), str(p.get("preferred_trigger", ""))]
                for ident, p in raccourcis
            ]
        )
        if self.options.refuser or str(session) not in self.sessions:
            requete.repondre(1, {})
            return dbus.ObjectPath(chemin)
        if self.options.plasma_5:
            requete.repondre(0, {"shortcuts": self.liste(self.sessions[str(session)])})
            return dbus.ObjectPath(chemin)
        lies = {
            str(ident): description_des_touches(str(p.get("preferred_trigger", "")))
            for ident, p in raccourcis
            if str(ident) != self.options.omettre
        }
        self.sessions[str(session)] = lies
        self.derniere = str(session)
        requete.repondre(0, {"shortcuts": self.liste(lies)})
        return dbus.ObjectPath(chemin)

    @dbus.service.signal(RACCOURCIS, signature="osta{sv}")
    def Activated(self, session, ident, moment, options):
        pass

    @dbus.service.signal(RACCOURCIS, signature="osta{sv}")
    def Deactivated(self, session, ident, moment, options):
        pass

    @dbus.service.signal(RACCOURCIS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, raccourcis):
        pass

    @dbus.service.method(REGLAGES, in_signature="ss", out_signature="v")
    def Read(self, espace, cle):
        # The value comes wrapped in a variant of its own, as portals send it.
        if espace == "org.freedesktop.appearance" and cle == "color-scheme":
            return dbus.UInt32(self.options.schema_couleur, variant_level=1)
        raise dbus.exceptions.DBusException(
            f"{espace} {cle} inconnu", name="org.freedesktop.portal.Error.NotFound"
        )


class Controle(dbus.service.Object):
    def __init__(self, connexion, portail):
        super().__init__(connexion, CHEMIN_CONTROLE)
        self.portail = portail

    def session_liee(self, ident):
        session = self.portail.derniere
        if session not in self.portail.sessions or ident not in self.portail.sessions[session]:
            raise dbus.exceptions.DBusException(
                f"{ident} n'est lié dans aucune session ouverte",
                name=CONTROLE + ".Error.NonLie",
            )
        return dbus.ObjectPath(session)

    @dbus.service.method(CONTROLE, out_signature="s")
    def Demandes(self):
        return json.dumps(self.portail.demandes)

    @dbus.service.method(CONTROLE, out_signature="u")
    def SessionsOuvertes(self):
        return len(self.portail.sessions)

    @dbus.service.method(CONTROLE, in_signature="s", out_signature="s")
    def Declencheur(self, ident):
        """The keys of a shortcut bound in the last session."""
        return self.portail.sessions[self.session_liee(ident)][ident]

    @dbus.service.method(CONTROLE, in_signature="s")
    def Activer(self, ident):
        session = self.session_liee(ident)
        moment = dbus.UInt64(int(time.monotonic() * 1000))
        vide = dbus.Dictionary({}, signature="sv")
        self.portail.Activated(session, ident, moment, vide)
        self.portail.Deactivated(session, ident, dbus.UInt64(moment + 50), vide)

    @dbus.service.method(CONTROLE, in_signature="ss")
    def Changer(self, ident, touches):
        session = self.session_liee(ident)
        self.portail.sessions[session][ident] = touches
        self.portail.ShortcutsChanged(session, Portail.liste(self.portail.sessions[session]))


def main():
    lecteur = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    lecteur.add_argument("--refuser", action="store_true")
    lecteur.add_argument("--omettre", default=None)
    lecteur.add_argument("--repondre-avant", action="store_true")
    lecteur.add_argument("--sans-raccourcis", action="store_true")
    lecteur.add_argument("--plasma-5", action="store_true")
    lecteur.add_argument("--schema-couleur", type=int, default=0)
    options = lecteur.parse_args()

    DBusGMainLoop(set_as_default=True)
    connexion = dbus.SessionBus()
    portail = None if options.sans_raccourcis else Portail(connexion, options)
    if portail:
        Controle(connexion, portail)
    reponse = connexion.request_name(NOM, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reponse != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print(f"le nom {NOM} est déjà pris", file=sys.stderr)
        return 1
    print("pret", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
