import { Store, useObserved } from "@/lib/store";

/** What the window shows. */
export type Place =
  { kind: "library" } | { kind: "shoot"; shootId: string } | { kind: "search"; text: string };

export const ALL_PHOTOS: Place = { kind: "library" };

const same = (a: Place, b: Place) => JSON.stringify(a) === JSON.stringify(b);
export const shootOf = (place: Place) => (place.kind === "shoot" ? place.shootId : null);

class Navigation extends Store<{ behind: Place[]; here: Place; ahead: Place[] }> {
  go(place: Place) {
    const { behind, here } = this.get();
    if (!same(place, here)) this.set({ behind: [...behind, here], here: place, ahead: [] });
  }

  back = () => {
    const { behind, here, ahead } = this.get();
    const place = behind.at(-1);
    if (place) this.set({ behind: behind.slice(0, -1), here: place, ahead: [here, ...ahead] });
  };

  forward = () => {
    const { behind, here, ahead } = this.get();
    const [place, ...rest] = ahead;
    if (place) this.set({ behind: [...behind, here], here: place, ahead: rest });
  };

  /** Opens on `place` as if the window had started there, with nothing to go back to. */
  begin(place: Place) {
    this.set({ behind: [], here: place, ahead: [] });
  }

  /** Takes a shoot that no longer exists out of the history. */
  forget(shootId: string) {
    const { behind, here, ahead } = this.get();
    const exists = (place: Place) => shootOf(place) !== shootId;
    this.set({
      behind: behind.filter(exists),
      here: exists(here) ? here : ALL_PHOTOS,
      ahead: ahead.filter(exists),
    });
  }
}

export const navigation = new Navigation({ behind: [], here: ALL_PHOTOS, ahead: [] });

export const goToShoot = (shootId: string) => navigation.go({ kind: "shoot", shootId });

/** The open shoot, or null for all photos. It is also the scope of undo. */
export const currentShootId = () => shootOf(navigation.get().here);
export const useShootId = () => useObserved(navigation, currentShootId);
