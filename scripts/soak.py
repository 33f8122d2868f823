#!/usr/bin/env python3
"""Kill soak: types into a note of the real program and kills it (SIGKILL) at random moments,
then checks what a restart would read.

    scripts/soak.py [TRIALS] [PROGRAM]      (default: 1000 trials of build-tests/src/memoli)

Each trial starts the program on one private Xvfb, with its own data and runtime folders,
clicks into its note and types a few bursts with xdotool. The kill lands while it types,
inside the 800 ms that the deferred save waits, or while it writes the state file (seen
through inotify). The files are then read as the program's loader reads them: notes.json,
or when it is missing notes.json.tmp and then notes.json.bak. A failure is a state that
cannot be read, a note that is gone, text that is not what was typed, or text typed before a
pause of at least a second that was not saved (the save waits for 800 ms without typing, so
nothing typed in one unbroken stream can be asked of it). The restart itself must find the
note and record no error. Exits 1 on any failure."""

import ctypes
import json
import os
import random
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ZONE = [0, 0, 1920, 1080]
NOTE = {"x": 300, "y": 200, "largeur": 240, "hauteur": 200}
# Inside the note's editor, below its header.
CLIC = (NOTE["x"] + 120, NOTE["y"] + 120)
DELAI_FRAPPE_MS = 15
PAUSE_QUI_SAUVE = 1.0
TEXTE_MAX = 1500

IN_MODIFY, IN_OPEN, IN_CREATE = 0x2, 0x20, 0x100


def etat_initial():
    note = dict(id="soak", texte="", **NOTE)
    return json.dumps({"version": 1, "reglages": {"zone": ZONE}, "notes": [note],
                       "corbeille": []})


def lire_etat(chemin):
    """The state in the file, or None when the program could not read it."""
    def refuser(constante):
        raise ValueError(constante)
    try:
        with open(chemin, "rb") as f:
            etat = json.loads(f.read().decode("utf-8"), parse_constant=refuser)
    except (OSError, ValueError):
        return None
    return etat if isinstance(etat, dict) and isinstance(etat.get("notes"), list) else None


class Surveillance:
    """inotify on the data folder: tells when the program starts writing notes.json.tmp."""

    def __init__(self, dossier):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0 or self._libc.inotify_add_watch(
                self._fd, dossier.encode(), IN_OPEN | IN_CREATE | IN_MODIFY) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def vider(self):
        try:
            while os.read(self._fd, 65536):
                pass
        except BlockingIOError:
            pass

    def attendre_ecriture(self, delai):
        limite = time.monotonic() + delai
        while (reste := limite - time.monotonic()) > 0:
            if not select.select([self._fd], [], [], reste)[0]:
                break
            try:
                donnees = os.read(self._fd, 65536)
            except BlockingIOError:
                continue
            i = 0
            while i < len(donnees):
                _, _, _, longueur = struct.unpack_from("iIII", donnees, i)
                nom = donnees[i + 16:i + 16 + longueur].rstrip(b"\0")
                i += 16 + longueur
                if nom == b"notes.json.tmp":
                    return True
        return False


class Soak:
    def __init__(self, programme, racine):
        self.programme = programme
        self.racine = racine
        self.donnees = os.path.join(racine, "appdata", "MemoliDesk")
        runtime = os.path.join(racine, "runtime")
        os.makedirs(self.donnees)
        os.mkdir(runtime, 0o700)
        self.xvfb = self._demarrer_xvfb()
        self.env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                        APPDATA=os.path.join(racine, "appdata"), DISPLAY=self.affichage)
        self.surveillance = Surveillance(self.donnees)
        self.base = ""
        self.phases = {"frappe": 0, "attente": 0, "ecriture": 0}
        self.ecriture_manquee = 0
        self.mi_ecriture = {"notes.json.tmp restant": 0, "notes.json absent": 0}
        self.secours = 0
        self.echecs = []

    def _demarrer_xvfb(self):
        lecture, ecriture = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(ecriture), "-screen", "0", "1920x1080x24", "-noreset",
             "-nolisten", "tcp"], pass_fds=(ecriture,), stderr=subprocess.DEVNULL)
        os.close(ecriture)
        sortie = b""
        limite = time.monotonic() + 60
        while b"\n" not in sortie and time.monotonic() < limite:
            if select.select([lecture], [], [], 1)[0]:
                morceau = os.read(lecture, 64)
                if not morceau:
                    break
                sortie += morceau
        os.close(lecture)
        if b"\n" not in sortie:
            xvfb.kill()
            sys.exit("Xvfb did not start")
        self.affichage = ":" + sortie.decode().strip()
        return xvfb

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True,
                              text=True, timeout=60).stdout.strip()

    def _attendre(self, predicat, delai):
        limite = time.monotonic() + delai
        while not predicat():
            if time.monotonic() > limite:
                return False
            time.sleep(0.02)
        return True

    def _fenetres(self):
        return self.xdotool("search", "--onlyvisible", "--name", "^Memoli$").split()

    def _echec(self, essai, quoi):
        self.echecs.append((essai, quoi))
        print(f"trial {essai}: {quoi}", flush=True)

    def _reinitialiser(self):
        for nom in os.listdir(self.donnees):
            if nom.startswith("notes.json"):
                os.remove(os.path.join(self.donnees, nom))
        with open(os.path.join(self.donnees, "notes.json"), "w") as f:
            f.write(etat_initial())
        self.base = ""

    def essai(self, n):
        journal = os.path.join(self.donnees, "journal.log")
        taille_journal = os.path.getsize(journal) if os.path.exists(journal) else 0
        tmp_avant = os.path.exists(os.path.join(self.donnees, "notes.json.tmp"))
        memoli = subprocess.Popen([self.programme], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        ouverte = False
        try:
            if not self._attendre(lambda: memoli.poll() is not None or self._fenetres(), 60) \
                    or memoli.poll() is not None or len(self._fenetres()) != 1:
                return
            ouverte = True
            fenetre = self._fenetres()[0]
            self.xdotool("mousemove", str(CLIC[0]), str(CLIC[1]), "click", "1")
            self._attendre(lambda: self.xdotool("getwindowfocus") == fenetre, 10)
            self.xdotool("key", "ctrl+End")
            tape, sauve = self._taper_puis_tuer(n, memoli)
        finally:
            if memoli.poll() is None:
                memoli.kill()
            memoli.wait()
            if not ouverte:
                self._echec(n, "the note did not open at the restart")
                self._reinitialiser()
        if not tmp_avant and os.path.exists(os.path.join(self.donnees, "notes.json.tmp")):
            self.mi_ecriture["notes.json.tmp restant"] += 1
        self._verifier(n, tape, sauve, journal, taille_journal)

    def _taper_puis_tuer(self, n, memoli):
        """Types one to three bursts and kills the program; gives what was typed, and the
        part of it that was followed by a pause long enough to be saved."""
        phase = random.choice(list(self.phases))
        self.phases[phase] += 1
        rafales = [" ".join(f"{n}.{r}{k}" for k in range(random.randint(1, 4))) + " "
                   for r in "abc"[:random.randint(1, 3)]]
        commande = ["xdotool", "type", "--delay", str(DELAI_FRAPPE_MS)]
        tape, sauve = "", ""
        for rafale in rafales[:-1]:
            subprocess.run(commande + [rafale], env=self.env, check=True)
            tape += rafale
            fin = time.monotonic()
            time.sleep(random.choice([random.uniform(0.1, 0.6), random.uniform(1.1, 1.4)]))
            if time.monotonic() - fin >= PAUSE_QUI_SAUVE:
                sauve = tape
        derniere = rafales[-1]
        if phase == "frappe":
            frappe = subprocess.Popen(commande + [derniere], env=self.env)
            time.sleep(random.uniform(0, len(derniere) * DELAI_FRAPPE_MS / 1000))
            memoli.kill()
            frappe.wait()
        else:
            self.surveillance.vider()
            subprocess.run(commande + [derniere], env=self.env, check=True)
            if phase == "attente":
                time.sleep(random.uniform(0, 0.75))
            else:
                if not self.surveillance.attendre_ecriture(5):
                    self.ecriture_manquee += 1
                # Spread the kills over the write, its fsync and the renames.
                limite = time.monotonic() + random.uniform(0, 0.003)
                while time.monotonic() < limite:
                    pass
            memoli.kill()
        return tape + derniere, sauve

    def _verifier(self, n, tape, sauve, journal, taille_journal):
        fichiers = {nom: os.path.join(self.donnees, nom)
                    for nom in ("notes.json", "notes.json.tmp", "notes.json.bak")}
        etat = None
        # A complete notes.json.tmp newer than notes.json (killed between the write and the
        # renames) is what the loader takes; it compares whole milliseconds.
        def ms(nom):
            return os.stat(fichiers[nom]).st_mtime_ns // 1000000
        if os.path.exists(fichiers["notes.json"]) and os.path.exists(fichiers["notes.json.tmp"]) \
                and ms("notes.json.tmp") > ms("notes.json"):
            etat = lire_etat(fichiers["notes.json.tmp"])
            if etat is not None:
                self.secours += 1
        if etat is None and os.path.exists(fichiers["notes.json"]):
            etat = lire_etat(fichiers["notes.json"])
            if etat is None:
                self._echec(n, "notes.json unreadable")
                return self._reinitialiser()
        else:
            self.mi_ecriture["notes.json absent"] += 1
            for nom in ("notes.json.tmp", "notes.json.bak"):
                if os.path.exists(fichiers[nom]):
                    etat = lire_etat(fichiers[nom])
                    if etat is not None:
                        self.secours += 1
                        break
            if etat is None:
                self._echec(n, "no readable state file")
                return self._reinitialiser()
        notes = [x for x in etat["notes"] if isinstance(x, dict) and x.get("id") == "soak"]
        if len(notes) != 1 or not isinstance(notes[0].get("texte"), str):
            self._echec(n, "the note is gone")
            return self._reinitialiser()
        texte = notes[0]["texte"]
        if not texte.startswith(self.base):
            self._echec(n, f"saved text lost: {texte[-60:]!r}, had {self.base[-60:]!r}")
        elif not (self.base + tape).startswith(texte):
            self._echec(n, f"text not as typed: {texte[-60:]!r}, typed {tape!r}")
        elif not texte.startswith(self.base + sauve):
            self._echec(n, f"text typed before a pause lost: {texte[-60:]!r}, "
                           f"expected saved {sauve!r}")
        with open(journal, "rb") as f:
            f.seek(taille_journal)
            erreurs = [ligne for ligne in f.read().decode("utf-8", "replace").splitlines()
                       if " ERROR " in ligne or " CRITICAL " in ligne]
        if erreurs:
            self._echec(n, f"journal: {erreurs[0]}")
        if any(nom.startswith("notes.json.corrompu") for nom in os.listdir(self.donnees)):
            self._echec(n, "a state file was set aside")
            return self._reinitialiser()
        self.base = texte
        if len(self.base) > TEXTE_MAX:
            self._reinitialiser()

    def fermer(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def main():
    essais = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    programme = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "build-tests/src/memoli")
    if not os.access(programme, os.X_OK):
        sys.exit(f"{programme}: not an executable")
    racine = tempfile.mkdtemp(prefix="memoli-soak-")
    soak = Soak(programme, racine)
    debut = time.monotonic()
    try:
        soak._reinitialiser()
        for n in range(1, essais + 1):
            soak.essai(n)
            if n % 50 == 0:
                print(f"{n} trials, {len(soak.echecs)} failures, "
                      f"{time.monotonic() - debut:.0f} s", flush=True)
    finally:
        soak.fermer()
    print(f"trials: {essais} in {time.monotonic() - debut:.0f} s")
    print("kills while typing: {frappe}, within the 800 ms: {attente}, "
          "during a write: {ecriture}".format(**soak.phases))
    print(f"writes not seen within 5 s: {soak.ecriture_manquee}; "
          f"left mid-write: {soak.mi_ecriture['notes.json.tmp restant']} with notes.json.tmp, "
          f"{soak.mi_ecriture['notes.json absent']} without notes.json "
          f"({soak.secours} read from a fallback)")
    print(f"failures: {len(soak.echecs)}")
    if soak.echecs:
        print(f"data kept in {racine}")
        sys.exit(1)
    shutil.rmtree(racine)


if __name__ == "__main__":
    main()
