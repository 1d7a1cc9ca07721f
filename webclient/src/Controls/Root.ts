/// <reference path="Control.ts" />
namespace Marrowlume {
    // The document's body, styled as the panel's page.
    export class Root extends Control {
        static readonly fontStylesheet = "https://fonts.googleapis.com/css?family=Roboto";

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
        }

        setContent(child: Control): void {
            while (this.element.firstChild !== null) {
                this.element.removeChild(this.element.firstChild);
            }
            this.element.appendChild(child.getElement());
        }
    }
}
