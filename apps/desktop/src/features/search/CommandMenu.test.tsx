import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { runAction } from "@/actions";
import { navigation } from "@/features/library/navigation";
import { queryClient, type SearchSuggestions, type ShootDto, type ShootsPageDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost } from "@/ui";
import { useCommandMenu } from "./CommandMenu";

function Menu() {
  useCommandMenu();
  return null;
}

const suggestions = (syntax_error: string | null) =>
  ({
    catalog_revision: "1",
    generation: 1,
    shoots: [],
    cameras: [],
    lenses: [],
    filenames: [],
    index_state: { state: "available" },
    syntax_error,
  }) as SearchSuggestions;

test("Return searches for what was typed, whatever the answers about earlier text said", async () => {
  // The answers about the text after the colon come only once it is all typed.
  let answerTheRest = () => {};
  const rest = new Promise<void>((resolve) => (answerTheRest = resolve));
  fakeNative({
    shoots_list_page: () =>
      ({
        shoots: [{ id: "s1", name: "Fjord", photo_count: "3" } as ShootDto],
        next_cursor: null,
        total: "1",
        library_photo_count: "3",
      }) as ShootsPageDto,
    catalog_search_suggestions: async ({ queryText }) => {
      if (queryText === "shoot:") return suggestions("empty field predicate");
      if (queryText.startsWith("shoot:")) await rest;
      return suggestions(null);
    },
  });
  queryClient.clear();
  render(
    <QueryClientProvider client={queryClient}>
      <Menu />
      <SheetHost />
    </QueryClientProvider>,
  );
  runAction("app.cmdPalette", "shortcut");
  const input = await screen.findByRole("combobox");
  await userEvent.type(input, "shoot:");
  await screen.findByText(/Type what to look for after the colon/);
  await userEvent.type(input, "fjord");
  answerTheRest();
  await screen.findByText("Search for “shoot:fjord”");
  await userEvent.keyboard("{Enter}");
  expect(navigation.get().here).toEqual({ kind: "search", text: "shoot:fjord" });
});

test("the place that the menu went to has the keys, not what was focused before it opened", async () => {
  fakeNative({
    shoots_list_page: () =>
      ({
        shoots: [{ id: "s1", name: "Fjord", photo_count: "3" } as ShootDto],
        next_cursor: null,
        total: "1",
        library_photo_count: "3",
      }) as ShootsPageDto,
    catalog_search_suggestions: () => suggestions(null),
  });
  queryClient.clear();
  navigation.begin({ kind: "library" });
  render(
    <QueryClientProvider client={queryClient}>
      <button type="button">Show report</button>
      <div className="grid" tabIndex={-1} />
      <Menu />
      <SheetHost />
    </QueryClientProvider>,
  );
  screen.getByRole("button", { name: "Show report" }).focus();
  runAction("app.cmdPalette", "shortcut");
  await userEvent.type(await screen.findByRole("combobox"), "Fjord");
  await screen.findByRole("option", { name: /^Fjord/ });
  await userEvent.keyboard("{Enter}");
  expect(navigation.get().here).toEqual({ kind: "search", text: "Fjord" });
  await waitFor(() => expect(document.activeElement?.className).toBe("grid"));
});
