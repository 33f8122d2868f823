#!/usr/bin/python3
"""Writes the winget manifests of an installer and checks them against winget's schemas.

Usage: winget.py SETUP VERSION OUT

The templates in paquet/winget get the version and the installer's SHA-256; each manifest
written to OUT is then checked against the schema of its ManifestType (vendored in
paquet/winget/schemas), so that a manifest winget would refuse fails the build instead.
"""
import hashlib
import json
import pathlib
import sys

import jsonschema
import yaml

RACINE = pathlib.Path(__file__).resolve().parent.parent / "paquet" / "winget"
SCHEMAS = {
    "version": "manifest.version.1.9.0.json",
    "installer": "manifest.installer.1.9.0.json",
    "defaultLocale": "manifest.defaultLocale.1.9.0.json",
}


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    setup, version, sortie = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
    empreinte = hashlib.sha256(setup.read_bytes()).hexdigest().upper()
    sortie.mkdir(parents=True, exist_ok=True)
    vus = set()
    for modele in sorted(RACINE.glob("*.yaml")):
        texte = modele.read_text(encoding="utf-8")
        texte = texte.replace("@VERSION@", version).replace("@SHA256@", empreinte)
        manifeste = yaml.safe_load(texte)
        genre = manifeste.get("ManifestType")
        if genre not in SCHEMAS:
            sys.exit(f"{modele.name}: ManifestType {genre!r} inconnu")
        schema = json.loads((RACINE / "schemas" / SCHEMAS[genre]).read_text(encoding="utf-8"))
        try:
            jsonschema.validate(manifeste, schema)
        except jsonschema.ValidationError as erreur:
            sys.exit(f"{modele.name}: {erreur.message} (à {list(erreur.absolute_path)})")
        vus.add(genre)
        (sortie / modele.name).write_text(texte, encoding="utf-8")
    if vus != set(SCHEMAS):
        sys.exit(f"manifestes manquants : {sorted(set(SCHEMAS) - vus)}")
    print(f"winget: {sortie} ({empreinte[:12]}…, schémas {', '.join(sorted(vus))})")


if __name__ == "__main__":
    main()
