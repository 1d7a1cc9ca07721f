/// <reference path="Control.ts" />
namespace Marrowlume {
    // The document's body, styled as the panel's page.
    export class Root extends Control {
        static readonly fontStylesheet = "https://fonts.googleapis.com/css?family=Roboto";

        // A focus ring that shows on the dark page, and fields that stay inside their boxes.
        static readonly styleSheet = [
            ":focus-visible { outline: 3px solid #ffd23f; outline-offset: 2px; }",
            "input { box-sizing: border-box; max-width: 100%; }",
            "button:disabled { cursor: default; opacity: 0.5; }",
        ].join("\n");

        constructor(window: Window) {
            super(window.document.body);
            const style = this.element.style;
            style.width = "100%";
            style.height = "100%";
            style.maxWidth = "100%";
            style.maxHeight = "100%";
            style.margin = "0";
            style.padding = "0";
            style.backgroundColor = "#222034";
            style.color = "#ffffff";
            style.fontFamily = "'Roboto', sans-serif";
            style.fontSize = "18px";
            const link = window.document.createElement("link");
            link.rel = "stylesheet";
            link.href = Root.fontStylesheet;
            window.document.head.appendChild(link);
            const sheet = window.document.createElement("style");
            sheet.textContent = Root.styleSheet;
            window.document.head.appendChild(sheet);
        }

        setContent(child: Control): void {
            while (this.element.firstChild !== null) {
                this.element.removeChild(this.element.firstChild);
            }
            this.element.appendChild(child.getElement());
        }
    }
}
