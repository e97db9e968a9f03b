import { describe, expect, it } from "vitest";
import { unwrittenMessage } from "./unwritten";

describe("the decisions that went with the drive", () => {
  it.each([
    [
      { decisions: 1, photos: ["IMG_0002.JPG"], other_photos: 0 },
      "The library's drive came back without your last decision",
      "It had not been written to the drive yet when it went, so IMG_0002.JPG shows as it was before.",
      "Make it again",
    ],
    [
      { decisions: 3, photos: ["A.CR3", "B.CR3"], other_photos: 4 },
      "The library's drive came back without your last 3 decisions",
      "They had not been written to the drive yet when it went, so A.CR3, B.CR3 and 4 other photos show as they were before.",
      "Make them again",
    ],
    [
      { decisions: 2, photos: [], other_photos: 1 },
      "The library's drive came back without your last 2 decisions",
      "They had not been written to the drive yet when it went, so 1 photo shows as it was before.",
      "Make them again",
    ],
  ])("names them and how many", (unwritten, text, detail, label) => {
    expect(unwrittenMessage(unwritten)).toEqual({ text, detail, label });
  });
});
