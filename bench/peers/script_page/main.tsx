// The least that a page drawn by its script can be: once loaded, its script draws one element
// with the framework that the application's page draws with.
import { createRoot } from "react-dom/client";

const root = document.getElementById("root");
if (root) createRoot(root).render(<p>Hello</p>);
